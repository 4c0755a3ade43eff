// The page: reads the form, asks the server's API, and shows the field, the map, the plot, the
// diagram and the old-bearing conversion. Every number on the page comes from the API.
import { ApiError, apiUrl, getJson } from "./api.js";
import { drawDiagram, wrap180 } from "./diagram.js";
import { angleEW, bearing, dmEW, fixed, isoDate, latLon, rateEW } from "./format.js";
import { language, pickLanguage, setLanguage, t, translateDocument } from "./i18n.js";
import { WorldMap } from "./map.js";
import { drawSeries } from "./plot.js";

const $ = (id) => document.getElementById(id);

// The elements of the table: their key, unit and decimals; angles' yearly changes are shown in
// arc-minutes.
const ELEMENTS = [
  { key: "declination", unit: "°", digits: 2, angle: true },
  { key: "inclination", unit: "°", digits: 2, angle: true },
  { key: "total_intensity", unit: " nT", digits: 1 },
  { key: "horizontal_intensity", unit: " nT", digits: 1 },
  { key: "north", unit: " nT", digits: 1 },
  { key: "east", unit: " nT", digits: 1 },
  { key: "down", unit: " nT", digits: 1 },
  { key: "grid_variation", unit: "°", digits: 2, angle: true },
];
const GRID_STEP = 3; // degrees between the nodes of the map's declination grid
const DEFAULTS = { lat: "39°54′N", lon: "116°23′E", height: "0", height_ref: "msl", model: "auto" };

const state = {
  models: [],
  field: null,
  series: null,
  grid: null,
  gridKey: "",
  utm: null,
  bearing: null,
  query: null,
  seq: 0,
  controllers: {},
};
let worldMap = null;

// A fresh AbortSignal for one kind of request, cancelling the one before it.
function signalFor(kind) {
  state.controllers[kind]?.abort();
  state.controllers[kind] = new AbortController();
  return state.controllers[kind].signal;
}

function readQuery() {
  return {
    lat: $("lat").value.trim(),
    lon: $("lon").value.trim(),
    date: $("date").value,
    height: $("height").value.trim() || "0",
    height_ref: $("height_ref").value,
    model: $("model").value,
  };
}

function showError(box, error) {
  box.hidden = false;
  box.textContent = error instanceof ApiError && error.code === "network"
    ? t("networkError", { detail: error.message })
    : `${t("errorPrefix")} ${error.message}`;
}

function setBusy(busy) {
  document.body.dataset.state = busy ? "busy" : "ready";
  $("status").textContent = busy ? t("computing") : "";
}

// The years a series of the chosen model can span: the model's validity, or for the automatic
// choice every model's, from 1900.
function seriesRange(model) {
  const found = state.models.find((m) => m.key === model);
  if (found) return [Math.max(1900, Math.ceil(found.valid_from)), Math.floor(found.valid_until)];
  const until = Math.max(2030, ...state.models.map((m) => Math.floor(m.valid_until)).filter(Number.isFinite));
  return [1900, until];
}

async function compute() {
  // An emptied date field means today, as when the page opens.
  if (!$("date").value) $("date").value = isoDate(new Date());
  const q = readQuery();
  state.query = q;
  const url = new URL(window.location.href);
  for (const [k, v] of Object.entries(q)) url.searchParams.set(k, v);
  window.history.replaceState(null, "", url);

  setBusy(true);
  $("error").hidden = true;
  const signal = signalFor("field");
  let field;
  try {
    field = await getJson(apiUrl("field", q), signal);
  } catch (e) {
    if (e.name === "AbortError") return;
    // Nothing of the place before stays on the page: no number without its question.
    state.field = null;
    state.series = null;
    state.bearing = null;
    for (const kind of ["utm", "series", "bearing"]) state.controllers[kind]?.abort();
    for (const id of ["summary", "elements", "warnings", "downloads"]) $(id).hidden = true;
    $("model-line").textContent = "";
    worldMap?.setPlace(NaN, NaN);
    renderSeries();
    renderDiagram();
    renderBearing();
    showError($("error"), e);
    setBusy(false);
    document.body.dataset.seq = String(++state.seq);
    return;
  }
  state.field = field;
  renderField();
  worldMap?.setPlace(field.latitude, field.longitude);
  setBusy(false);
  document.body.dataset.seq = String(++state.seq);

  // The rest follows the point; each part fails on its own.
  loadUtm(q, field);
  loadSeries(q);
  loadGrid(q);
  if ($("magnetic").value.trim()) convertBearing();
}

async function loadUtm(q, field) {
  state.utm = null;
  // The grid variation uses the UTM zone between 55° S and 55° N and the polar grid beyond.
  if (Math.abs(field.latitude) < 55) {
    try {
      state.utm = await getJson(apiUrl("utm", { lat: q.lat, lon: q.lon }), signalFor("utm"));
    } catch (e) {
      if (e.name === "AbortError") return;
    }
  }
  renderDiagram();
}

async function loadSeries(q) {
  const [from, to] = seriesRange(q.model);
  const params = { lat: q.lat, lon: q.lon, height: q.height, height_ref: q.height_ref, model: q.model,
    from: `${from}-01-01`, to: `${to}-01-01`, step: "1y" };
  $("link-series-json").href = apiUrl("series", params);
  try {
    state.series = await getJson(apiUrl("series", params), signalFor("series"));
  } catch (e) {
    if (e.name === "AbortError") return;
    state.series = null;
  }
  renderSeries();
}

async function loadGrid(q) {
  const params = { region: "-180/180/-90/90", step: GRID_STEP, element: "declination", date: q.date,
    height: q.height, height_ref: q.height_ref, model: q.model };
  $("link-grid-json").href = apiUrl("grid", params);
  $("link-grid-csv").href = apiUrl("grid", { ...params, format: "csv" });
  $("map-hint").textContent = t("mapHint", { date: q.date });
  const key = JSON.stringify(params);
  if (key === state.gridKey && state.grid) return;
  $("map").dataset.gridState = "loading";
  $("map-status").textContent = t("mapLoading");
  try {
    const grid = await getJson(apiUrl("grid", params), signalFor("grid"));
    state.grid = grid;
    state.gridKey = key;
    worldMap?.setDeclination(grid);
    $("map-status").textContent = "";
    $("map").dataset.gridState = "ready";
  } catch (e) {
    if (e.name === "AbortError") return;
    $("map-status").textContent = `${t("errorPrefix")} ${e.message}`;
    $("map").dataset.gridState = "error";
  }
}

async function convertBearing() {
  const q = state.query ?? readQuery();
  const params = { lat: q.lat, lon: q.lon, height: q.height, height_ref: q.height_ref, model: q.model,
    magnetic: $("magnetic").value.trim(), from: $("bearing-from").value, to: q.date };
  $("bearing-error").hidden = true;
  $("link-bearing-json").href = apiUrl("bearing", params);
  try {
    state.bearing = await getJson(apiUrl("bearing", params), signalFor("bearing"));
    $("link-bearing-json").hidden = false;
  } catch (e) {
    if (e.name === "AbortError") return;
    state.bearing = null;
    $("link-bearing-json").hidden = true;
    showError($("bearing-error"), e);
  }
  renderBearing();
}

function renderField() {
  const f = state.field;
  if (!f) return;
  const q = state.query;
  const out = $("declination");
  out.textContent = angleEW(f.declination, 2);
  out.dataset.value = String(f.declination);
  const sigma = f.declination_uncertainty;
  const parts = [dmEW(f.declination)];
  if (Number.isFinite(sigma)) parts.push(`± ${fixed(sigma, 2)}°`);
  if (Number.isFinite(f.declination_rate)) parts.push(t("changesBy", { rate: rateEW(f.declination_rate) }));
  $("declination-detail").textContent = parts.join(" · ");
  $("place-line").textContent = `${latLon(f.latitude, f.longitude)} · ${q.date}`;
  $("summary").hidden = false;

  const body = $("elements").querySelector("tbody");
  body.innerHTML = "";
  for (const e of ELEMENTS) {
    const tr = document.createElement("tr");
    tr.dataset.key = e.key;
    const th = document.createElement("th");
    th.scope = "row";
    th.textContent = t(`el_${e.key}`);
    const value = f[e.key];
    const sigmaValue = f[`${e.key}_uncertainty`];
    const rate = f[`${e.key}_rate`];
    const cells = [
      Number.isFinite(value) ? `${fixed(value, e.digits)}${e.unit}` : "—",
      `${e.key}_uncertainty` in f
        ? Number.isFinite(sigmaValue) ? `± ${fixed(sigmaValue, e.digits)}${e.unit}` : t("noUncertainty")
        : "—",
      Number.isFinite(rate)
        ? e.angle ? `${fixed(rate * 60, 2)}′/${t("perYear")}` : `${fixed(rate, 1)}${e.unit}/${t("perYear")}`
        : "—",
    ];
    tr.appendChild(th);
    for (const [k, text] of cells.entries()) {
      const td = document.createElement("td");
      td.textContent = text;
      if (k === 0 && Number.isFinite(value)) td.dataset.value = String(value);
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
  $("elements").hidden = false;

  const warnings = $("warnings");
  warnings.innerHTML = "";
  for (const w of f.warnings ?? []) {
    const li = document.createElement("li");
    li.textContent = w;
    warnings.appendChild(li);
  }
  warnings.hidden = !(f.warnings?.length > 0);

  $("model-line").textContent = t("modelLine", { model: f.model?.name ?? "?", year: fixed(f.decimal_year, 4),
    geoid: fixed(f.geoid_height, 2), kelvor: f.model?.kelvor ?? "" });
  $("footer-text").textContent = t("footer", { kelvor: f.model?.kelvor ?? "" });
  $("link-field-json").href = apiUrl("field", q);
  $("downloads").hidden = false;
  renderDiagram();
}

function renderSeries() {
  const svg = $("history");
  if (!state.series || !state.field) {
    svg.innerHTML = "";
    return;
  }
  drawSeries(svg, state.series, state.field.decimal_year, state.field);
  svg.setAttribute("aria-label", t("historyLabel", {
    from: Math.floor(state.series[0]?.decimal_year ?? 0),
    to: Math.round(state.series[state.series.length - 1]?.decimal_year ?? 0) }));
}

function renderDiagram() {
  const f = state.field;
  const svg = $("diagram");
  const notesList = $("diagram-notes");
  notesList.innerHTML = "";
  if (!f || !Number.isFinite(f.declination)) {
    svg.innerHTML = "";
    return;
  }
  const convergence = Number.isFinite(f.grid_variation) ? wrap180(f.declination - f.grid_variation) : null;
  const notes = [`${latLon(f.latitude, f.longitude)}, ${state.query.date}`];
  if (Number.isFinite(f.declination_rate))
    notes.push(`${t("declination")} ${t("changesBy", { rate: rateEW(f.declination_rate) })}`);
  if (convergence === null) notes.push(t("noGrid"));
  else if (Math.abs(f.latitude) < 55 && state.utm) notes.push(t("gridUtm", { zone: `${state.utm.zone}${state.utm.hemisphere}` }));
  else if (Math.abs(f.latitude) >= 55) notes.push(t("gridPolar"));
  notes.push(`${f.model?.name ?? ""} · Kelvor ${f.model?.kelvor ?? ""}`);
  // The compass's caution and unreliable zones, as the server words them.
  for (const w of f.warnings ?? []) notes.push(w);
  for (const note of drawDiagram(svg, { declination: f.declination, convergence, notes })) {
    const li = document.createElement("li");
    li.textContent = note;
    notesList.appendChild(li);
  }
}

function renderBearing() {
  const b = state.bearing;
  const dl = $("bearing-result");
  dl.innerHTML = "";
  if (!b) {
    dl.hidden = true;
    return;
  }
  const sigma = (v) => (Number.isFinite(v) ? ` ± ${fixed(v, 2)}°` : "");
  const rows = [
    [t("declinationThen"), `${angleEW(b.declination_then)}${sigma(b.declination_then_uncertainty)} (${b.date_then})`],
    [t("trueBearing"), `${bearing(b.true_bearing)}${sigma(b.true_bearing_uncertainty)}`, "true-bearing"],
    [t("declinationNow", { date: b.date_now }), `${angleEW(b.declination_now)}${sigma(b.declination_now_uncertainty)}`],
    [t("magneticNow", { date: b.date_now }), `${bearing(b.magnetic_bearing)}${sigma(b.magnetic_bearing_uncertainty)}`, "magnetic-now"],
  ];
  for (const [term, value, id] of rows) {
    const dt = document.createElement("dt");
    dt.textContent = term;
    const dd = document.createElement("dd");
    dd.textContent = value;
    if (id) dd.id = id;
    dl.append(dt, dd);
  }
  dl.hidden = false;
}

function applyLanguage(lang) {
  setLanguage(lang);
  translateDocument(document);
  for (const b of document.querySelectorAll("[data-lang]"))
    b.setAttribute("aria-pressed", String(b.dataset.lang === language()));
  fillModels();
  if (state.query) $("map-hint").textContent = t("mapHint", { date: state.query.date });
  $("footer-text").textContent = t("footer", { kelvor: state.field?.model?.kelvor ?? "" });
  renderField();
  renderSeries();
  renderDiagram();
  renderBearing();
  if (state.grid) worldMap?.setDeclination(state.grid);
}

function fillModels() {
  const select = $("model");
  const chosen = select.value;
  for (const option of [...select.options]) if (!option.dataset.i18n) option.remove();
  for (const m of state.models) {
    const option = document.createElement("option");
    option.value = m.key;
    option.textContent = `${m.name} (${m.valid_from}–${m.valid_until})`;
    select.appendChild(option);
  }
  if ([...select.options].some((o) => o.value === chosen)) select.value = chosen;
}

async function start() {
  let stored = null;
  try {
    stored = window.localStorage.getItem("kelvor-lang");
  } catch {
    stored = null;
  }
  const params = new URLSearchParams(window.location.search);
  setLanguage(pickLanguage(window.location.search, stored, navigator.languages ?? [navigator.language]));
  translateDocument(document);
  for (const b of document.querySelectorAll("[data-lang]")) {
    b.setAttribute("aria-pressed", String(b.dataset.lang === language()));
    b.addEventListener("click", () => {
      try {
        window.localStorage.setItem("kelvor-lang", b.dataset.lang);
      } catch {
        // A browser that keeps no storage still switches for this page.
      }
      applyLanguage(b.dataset.lang);
    });
  }

  $("lat").value = params.get("lat") ?? DEFAULTS.lat;
  $("lon").value = params.get("lon") ?? DEFAULTS.lon;
  $("date").value = params.get("date") ?? isoDate(new Date());
  $("height").value = params.get("height") ?? DEFAULTS.height;
  $("height_ref").value = params.get("height_ref") === "ellipsoid" ? "ellipsoid" : "msl";

  worldMap = new WorldMap($("map"), ({ lat, lon }) => {
    $("lat").value = String(lat);
    $("lon").value = String(lon);
    compute();
  });
  // For the browser tests: where a place is on the screen, to click it.
  window.kelvorPage = { clientPointOf: (lat, lon) => worldMap.clientPointOf(lat, lon) };
  $("query").addEventListener("submit", (event) => {
    event.preventDefault();
    compute();
  });
  $("bearing-form").addEventListener("submit", (event) => {
    event.preventDefault();
    convertBearing();
  });

  const world = getJson("countries-110m.json").then((topology) => worldMap.setWorld(topology))
    .catch((e) => { $("map-status").textContent = `${t("errorPrefix")} ${e.message}`; });
  try {
    const answer = await getJson("api/v1/models");
    state.models = (answer.models ?? []).filter((m) => m.key);
    const until = Math.max(...state.models.map((m) => Math.floor(m.valid_until)).filter(Number.isFinite));
    if (Number.isFinite(until)) $("date").max = `${until}-12-31`;
  } catch {
    state.models = [];
  }
  fillModels();
  const model = params.get("model");
  if (model && [...$("model").options].some((o) => o.value === model)) $("model").value = model;
  await world;
  await compute();
}

start();

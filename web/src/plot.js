// The declination at the place over the years: a line, the one-sigma band where the model has
// an uncertainty, and the chosen date marked.
import { fixed } from "./format.js";
import { t } from "./i18n.js";

const SVG = "http://www.w3.org/2000/svg";
let W = 640;
let H = 300;
const M = { left: 56, right: 16, top: 14, bottom: 40 };

function el(name, attrs = {}, parent = null) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (parent) parent.appendChild(node);
  return node;
}

// Round steps for an axis over [lo, hi] with about n ticks.
export function ticks(lo, hi, n) {
  const span = hi - lo;
  if (!(span > 0)) return [lo];
  const raw = span / n;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const out = [];
  for (let v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) out.push(Math.round(v / step) * step);
  return out;
}

// series: the field objects of /api/v1/series; year: the chosen decimal year.
export function drawSeries(svg, series, year, point) {
  svg.innerHTML = "";
  // The drawing's units follow the width it is shown at, so that its text stays readable.
  W = Math.round(Math.min(900, Math.max(340, svg.clientWidth || 640)));
  H = Math.round(W < 500 ? W * 0.75 : Math.min(340, W * 0.5));
  svg.setAttribute("viewBox", `0 0 ${W} ${H}`);
  const rows = series.filter((r) => Number.isFinite(r.declination));
  if (rows.length === 0) return;
  const title = el("title", {}, svg);
  const from = Math.floor(rows[0].decimal_year);
  const to = Math.round(rows[rows.length - 1].decimal_year);
  title.textContent = t("historyLabel", { from, to });

  const x0 = rows[0].decimal_year;
  const x1 = Math.max(rows[rows.length - 1].decimal_year, x0 + 1);
  let lo = Infinity;
  let hi = -Infinity;
  for (const r of rows) {
    const u = Number.isFinite(r.declination_uncertainty) ? r.declination_uncertainty : 0;
    lo = Math.min(lo, r.declination - u);
    hi = Math.max(hi, r.declination + u);
  }
  if (point && Number.isFinite(point.declination)) {
    lo = Math.min(lo, point.declination);
    hi = Math.max(hi, point.declination);
  }
  const pad = Math.max((hi - lo) * 0.08, 0.25);
  lo -= pad;
  hi += pad;
  const sx = (x) => M.left + ((x - x0) / (x1 - x0)) * (W - M.left - M.right);
  const sy = (y) => M.top + ((hi - y) / (hi - lo)) * (H - M.top - M.bottom);

  const axes = el("g", { class: "axes" }, svg);
  for (const v of ticks(lo, hi, 6)) {
    el("line", { x1: M.left, x2: W - M.right, y1: sy(v), y2: sy(v), class: v === 0 ? "zero" : "gridline" }, axes);
    const label = el("text", { x: M.left - 6, y: sy(v) + 4, "text-anchor": "end" }, axes);
    label.textContent = `${fixed(v, Math.abs(hi - lo) < 3 ? 1 : 0)}°`;
  }
  for (const v of ticks(x0, x1, W < 500 ? 4 : 7)) {
    el("line", { x1: sx(v), x2: sx(v), y1: H - M.bottom, y2: H - M.bottom + 5, class: "tick" }, axes);
    const label = el("text", { x: sx(v), y: H - M.bottom + 18, "text-anchor": "middle" }, axes);
    label.textContent = String(v);
  }
  el("rect", { x: M.left, y: M.top, width: W - M.left - M.right, height: H - M.top - M.bottom, class: "frame" }, axes);
  const xLabel = el("text", { x: (M.left + W - M.right) / 2, y: H - 4, "text-anchor": "middle", class: "axis-title" }, axes);
  xLabel.textContent = t("year");
  const yLabel = el("text", { x: 12, y: (M.top + H - M.bottom) / 2, "text-anchor": "middle", class: "axis-title",
    transform: `rotate(-90 12 ${(M.top + H - M.bottom) / 2})` }, axes);
  yLabel.textContent = `${t("declination")} (°, ${t("east")} +)`;

  // The band: one polygon per run of rows that have an uncertainty.
  let run = [];
  const flush = () => {
    if (run.length > 1) {
      const upper = run.map((r) => `${sx(r.decimal_year).toFixed(1)},${sy(r.declination + r.declination_uncertainty).toFixed(1)}`);
      const lower = run.map((r) => `${sx(r.decimal_year).toFixed(1)},${sy(r.declination - r.declination_uncertainty).toFixed(1)}`).reverse();
      el("polygon", { points: [...upper, ...lower].join(" "), class: "band" }, svg);
    }
    run = [];
  };
  for (const r of rows) {
    if (Number.isFinite(r.declination_uncertainty)) run.push(r);
    else flush();
  }
  flush();

  // The line, broken where the declination passes through ±180°.
  let d = "";
  let prev = null;
  for (const r of rows) {
    const cmd = prev === null || Math.abs(r.declination - prev) > 180 ? "M" : "L";
    d += `${cmd}${sx(r.decimal_year).toFixed(1)},${sy(r.declination).toFixed(1)}`;
    prev = r.declination;
  }
  el("path", { d, class: "series-line" }, svg);

  if (point && Number.isFinite(point.declination) && year >= x0 && year <= x1) {
    el("line", { x1: sx(year), x2: sx(year), y1: M.top, y2: H - M.bottom, class: "now-line" }, svg);
    const dot = el("circle", { cx: sx(year), cy: sy(point.declination), r: 5, class: "now-dot" }, svg);
    const tip = el("title", {}, dot);
    tip.textContent = `${year.toFixed(2)}: ${fixed(point.declination, 2)}°`;
  }
}

// The world map: Natural Earth's countries, the isogonic lines of a declination grid and the
// chosen place, on the Natural Earth projection; a click gives a place.
import { geoGraticule10, geoNaturalEarth1, geoPath } from "d3-geo";
import { feature, mesh } from "topojson-client";
import { isolines } from "./isolines.js";
import { t } from "./i18n.js";

const SVG = "http://www.w3.org/2000/svg";
const WIDTH = 960;
const HEIGHT = 500;
// Lines every 10 degrees; the 0 (agonic) line is drawn bold.
export const LEVELS = Array.from({ length: 35 }, (_, k) => -170 + 10 * k);

function el(name, attrs = {}, parent = null) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (parent) parent.appendChild(node);
  return node;
}

export class WorldMap {
  constructor(svg, onPick) {
    this.svg = svg;
    this.projection = geoNaturalEarth1().fitExtent(
      [[4, 4], [WIDTH - 4, HEIGHT - 4]], { type: "Sphere" });
    this.path = geoPath(this.projection);
    svg.setAttribute("viewBox", `0 0 ${WIDTH} ${HEIGHT}`);
    svg.innerHTML = "";
    this.defs = el("defs", {}, svg);
    const clip = el("clipPath", { id: "map-sphere" }, this.defs);
    el("path", { d: this.path({ type: "Sphere" }) }, clip);
    el("path", { class: "ocean", d: this.path({ type: "Sphere" }) }, svg);
    el("path", { class: "graticule", d: this.path(geoGraticule10()) }, svg);
    this.landLayer = el("g", { class: "land-layer" }, svg);
    this.lineLayer = el("g", { class: "isogons", "clip-path": "url(#map-sphere)" }, svg);
    this.labelLayer = el("g", { class: "isogon-labels" }, svg);
    el("path", { class: "sphere-outline", d: this.path({ type: "Sphere" }) }, svg);
    this.marker = el("g", { class: "marker", visibility: "hidden" }, svg);
    el("circle", { r: 9, class: "marker-ring" }, this.marker);
    el("circle", { r: 3.5, class: "marker-dot" }, this.marker);

    svg.addEventListener("click", (event) => {
      const place = this.placeAt(event.clientX, event.clientY);
      if (place) onPick(place);
    });
  }

  // The place under a point of the screen, or null off the globe.
  placeAt(clientX, clientY) {
    const matrix = this.svg.getScreenCTM();
    if (!matrix) return null;
    const p = new DOMPoint(clientX, clientY).matrixTransform(matrix.inverse());
    const ll = this.projection.invert([p.x, p.y]);
    if (!ll || !ll.every(Number.isFinite)) return null;
    const back = this.projection(ll);
    if (Math.hypot(back[0] - p.x, back[1] - p.y) > 0.5) return null;
    const [lon, lat] = ll;
    if (Math.abs(lat) > 90 || Math.abs(lon) > 180) return null;
    return { lat: Math.round(lat * 100) / 100, lon: Math.round(lon * 100) / 100 };
  }

  // The screen point (client coordinates) of a place: the browser tests click there.
  clientPointOf(lat, lon) {
    const [x, y] = this.projection([lon, lat]);
    const p = new DOMPoint(x, y).matrixTransform(this.svg.getScreenCTM());
    return { x: p.x, y: p.y };
  }

  setWorld(topology) {
    const countries = feature(topology, topology.objects.countries);
    this.landLayer.innerHTML = "";
    el("path", { class: "land", d: this.path(countries) }, this.landLayer);
    el("path", { class: "borders", d: this.path(mesh(topology, topology.objects.countries, (a, b) => a !== b)) },
      this.landLayer);
  }

  // nodes: the grid's [{latitude, longitude, declination}].
  setDeclination(nodes) {
    const lines = isolines(
      nodes.map((n) => ({ latitude: n.latitude, longitude: n.longitude, value: n.declination })), LEVELS);
    this.lineLayer.innerHTML = "";
    this.labelLayer.innerHTML = "";
    let count = 0;
    const placed = [];
    for (const [level, segments] of lines) {
      if (segments.length === 0) continue;
      count += segments.length;
      const kind = level === 0 ? "agonic" : level > 0 ? "east" : "west";
      el("path", { class: `isogon ${kind}${Math.abs(level) > 60 ? " far" : ""}`, "data-level": level,
        d: this.path({ type: "MultiLineString", coordinates: segments }) }, this.lineLayer);
      this.label(level, segments, kind, placed);
    }
    this.svg.dataset.isogonSegments = String(count);
  }

  // One label a line where it crosses latitudes that alternate between lines (12° N, 28° S),
  // away from the crowded polar lines and from the labels placed before.
  label(level, segments, kind, placed) {
    const target = (level / 10) % 2 === 0 ? 12 : -28;
    const candidates = segments
      .map(([a, b]) => [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2])
      .filter(([, lat]) => Math.abs(lat) <= 62)
      .sort((p, q) => Math.abs(p[1] - target) - Math.abs(q[1] - target));
    for (const ll of candidates) {
      const xy = this.projection(ll);
      if (!xy || placed.some(([x, y]) => Math.abs(x - xy[0]) < 34 && Math.abs(y - xy[1]) < 16)) continue;
      placed.push(xy);
      const text = el("text", { x: xy[0].toFixed(1), y: (xy[1] + 4).toFixed(1), class: `isogon-label ${kind}` },
        this.labelLayer);
      text.textContent = level === 0 ? "0°" : `${Math.abs(level)}°${level > 0 ? t("east") : t("west")}`;
      return;
    }
  }

  setPlace(lat, lon) {
    const xy = this.projection([lon, lat]);
    if (!xy || !xy.every(Number.isFinite)) {
      this.marker.setAttribute("visibility", "hidden");
      return;
    }
    this.marker.setAttribute("transform", `translate(${xy[0].toFixed(1)},${xy[1].toFixed(1)})`);
    this.marker.setAttribute("visibility", "visible");
    this.marker.dataset.lat = String(lat);
    this.marker.dataset.lon = String(lon);
  }
}


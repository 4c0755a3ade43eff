// The declination diagram of a map's margin: true north (with a star), grid north (GN) and
// magnetic north (MN, a half arrowhead) from one origin, with the angles between them.
// Angles are clockwise from true north in degrees, east positive.
import { dmEW } from "./format.js";
import { t } from "./i18n.js";

const SVG = "http://www.w3.org/2000/svg";
let W = 600;
const H = 370;
const MIN_GAP = 8; // degrees: a narrower angle is drawn this wide, as printed maps do
const MAX_DRAWN = 60; // degrees from true north at most, so that every line points up

// An angle in degrees brought into [-180, 180).
export function wrap180(deg) {
  return ((((deg + 180) % 360) + 360) % 360) - 180;
}

function el(name, attrs = {}, parent = null) {
  const node = document.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  if (parent) parent.appendChild(node);
  return node;
}

// The drawn directions of the lines, true north at 0. lines: {id: "magnetic"|"grid", angle}.
// When grid north lies between true and magnetic north, the declination is drawn true (if it is
// 8° or more) and grid north moves: halfway when the declination is below 16°, else to 8° from
// the line it is too close to. Otherwise, going outwards from true north on each side, every
// line keeps at least 8° from the one before, in the true order.
export function drawnAngles(lines) {
  const clamp = (a) => Math.max(-MAX_DRAWN, Math.min(MAX_DRAWN, a));
  const drawn = new Map([["true", 0]]);
  const m = lines.find((l) => l.id === "magnetic")?.angle;
  const g = lines.find((l) => l.id === "grid")?.angle;
  if (Number.isFinite(g) && Math.abs(m) >= MIN_GAP && Math.sign(g) !== -Math.sign(m) && Math.abs(g) < Math.abs(m)) {
    const sense = Math.sign(m);
    const dm = Math.min(Math.abs(m), MAX_DRAWN);
    const dg = dm < 2 * MIN_GAP ? dm / 2 : Math.min(Math.max(Math.abs(g), MIN_GAP), dm - MIN_GAP);
    drawn.set("magnetic", sense * dm);
    drawn.set("grid", sense * dg);
    return drawn;
  }
  const right = lines.filter((l) => l.angle > 0 || (l.angle === 0 && l.id === "magnetic"))
    .sort((a, b) => a.angle - b.angle || (a.id === "grid" ? -1 : 1));
  const left = lines.filter((l) => !right.includes(l)).sort((a, b) => b.angle - a.angle);
  let prev = 0;
  for (const l of right) {
    prev = clamp(Math.max(l.angle, prev + MIN_GAP));
    drawn.set(l.id, prev);
  }
  prev = 0;
  for (const l of left) {
    prev = clamp(Math.min(l.angle, prev - MIN_GAP));
    drawn.set(l.id, prev);
  }
  return drawn;
}

// declination and convergence in degrees (convergence null where there is no grid north).
export function drawDiagram(svg, { declination, convergence, notes }) {
  svg.innerHTML = "";
  const title = el("title", {}, svg);
  title.textContent = t("diagramLabel");
  const hasGrid = Number.isFinite(convergence);
  const lines = [{ id: "magnetic", angle: declination }];
  if (hasGrid) lines.push({ id: "grid", angle: convergence });
  const drawn = drawnAngles(lines);
  // The origin sits away from the side the lines lean to, leaving room for the angles' labels.
  const angles = [...drawn.values()];
  // Lines on one side of true north need the room of one side only.
  W = Math.max(...angles) <= 0 || Math.min(...angles) >= 0 ? 460 : 600;
  svg.setAttribute("viewBox", `0 0 ${W} ${H}`);
  const ox = Math.max(...angles) <= 0 ? W * 0.72 : Math.min(...angles) >= 0 ? W * 0.28 : W / 2;
  const oy = H - 16;
  // The lines' length: 300 units where they stand near true north, shorter where they lean so
  // far that they would leave the drawing at its sides (with room for the names).
  const reach = (side) => {
    const lean = Math.max(0, ...angles.map((a) => a * side));
    const room = side > 0 ? W - ox - 40 : ox - 40;
    return lean > 0 ? room / Math.sin((lean * Math.PI) / 180) : Infinity;
  };
  const length = Math.min(300, reach(1), reach(-1));
  let scaled = true;
  for (const l of lines) if (Math.abs(drawn.get(l.id) - l.angle) > 1e-9) scaled = false;

  const tip = (deg, r) => {
    const a = (deg * Math.PI) / 180;
    return [ox + r * Math.sin(a), oy - r * Math.cos(a)];
  };
  const g = el("g", { class: "diagram" }, svg);

  // True north with its star.
  el("line", { x1: ox, y1: oy, x2: ox, y2: oy - length, class: "north-line" }, g);
  const star = [];
  for (let k = 0; k < 10; ++k) {
    const r = k % 2 === 0 ? 11 : 4.5;
    const a = (k * Math.PI) / 5;
    star.push(`${(ox + r * Math.sin(a)).toFixed(1)},${(oy - length - 12 - r * Math.cos(a)).toFixed(1)}`);
  }
  el("polygon", { points: star.join(" "), class: "star" }, g).appendChild(
    Object.assign(document.createElementNS(SVG, "title"), { textContent: t("trueNorth") }));

  if (hasGrid) {
    const a = drawn.get("grid");
    // Grid north is drawn shorter than magnetic north, so that their names never meet.
    const [x, y] = tip(a, length - 44);
    el("line", { x1: ox, y1: oy, x2: x, y2: y, class: "north-line" }, g);
    const [lx, ly] = tip(a, length - 36);
    const label = el("text", { x: lx, y: ly - 4, "text-anchor": "middle", class: "line-name", id: "diagram-gn" }, g);
    label.textContent = t("gridNorth");
  }

  // Magnetic north with a half arrowhead on its east side.
  const m = drawn.get("magnetic");
  const [mx, my] = tip(m, length - 4);
  el("line", { x1: ox, y1: oy, x2: mx, y2: my, class: "north-line" }, g);
  const [bx, by] = tip(m, length - 40);
  const side = ((m + 90) * Math.PI) / 180;
  el("polygon", { points: `${mx},${my} ${bx},${by} ${bx + 8 * Math.sin(side)},${by - 8 * Math.cos(side)}`, class: "arrow" }, g);
  const [nx, ny] = tip(m, length + 10);
  const mLabel = el("text", { x: nx, y: ny, "text-anchor": "middle", class: "line-name" }, g);
  mLabel.textContent = t("magneticNorth");

  // The angles as arcs with their values.
  const arc = (from, to, r, text, id) => {
    if (Math.abs(to - from) < 1e-9) return;
    const [x0, y0] = tip(from, r);
    const [x1, y1] = tip(to, r);
    const sweep = to > from ? 1 : 0;
    el("path", { d: `M${x0.toFixed(1)},${y0.toFixed(1)} A${r},${r} 0 0 ${sweep} ${x1.toFixed(1)},${y1.toFixed(1)}`, class: "angle-arc" }, g);
    const mid = (from + to) / 2;
    const [tx, ty] = tip(mid, r);
    const right = mid >= 0;
    const label = el("text", { x: tx + (right ? 10 : -10), y: ty + 4, "text-anchor": right ? "start" : "end", class: "angle-label", id }, g);
    label.textContent = text;
  };
  arc(0, m, 215, `${t("declination")} ${dmEW(declination)}`, "diagram-declination");
  if (hasGrid) {
    arc(0, drawn.get("grid"), 85, `${t("gridConvergence")} ${dmEW(convergence)}`, "diagram-convergence");
    arc(drawn.get("grid"), m, 150, `${t("gridMagnetic")} ${dmEW(wrap180(declination - convergence))}`, "diagram-gm");
  }

  // A label that would leave the drawing moves inside it.
  for (const label of g.querySelectorAll("text")) {
    const box = typeof label.getBBox === "function" ? label.getBBox() : null;
    if (!box || box.width === 0) continue;
    const shift = box.x < 2 ? 2 - box.x : box.x + box.width > W - 2 ? W - 2 - box.x - box.width : 0;
    if (shift !== 0) label.setAttribute("x", String(Number(label.getAttribute("x")) + shift));
  }

  const lines2 = [...notes];
  if (!scaled) lines2.push(t("notToScale"));
  return lines2;
}

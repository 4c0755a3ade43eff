// The page's own computations that need no browser: the isolines of a grid and the diagram's
// drawn angles.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { drawnAngles, wrap180 } from "../src/diagram.js";
import { isolines } from "../src/isolines.js";

// A grid of nodes every `step` degrees over [w, e] x [s, n] with value f(lat, lon).
function grid(w, e, s, n, step, f) {
  const nodes = [];
  for (let lat = n; lat >= s; lat -= step)
    for (let lon = w; lon <= e; lon += step) nodes.push({ latitude: lat, longitude: lon, value: f(lat, lon) });
  return nodes;
}

describe("isolines", () => {
  test("a linear field's level line lies where the field has that value", () => {
    // v = 2 lon - lat: the level 7 line is lon = (7 + lat) / 2, exact under linear interpolation
    // along the edges.
    const lines = isolines(grid(0, 20, -10, 10, 5, (lat, lon) => 2 * lon - lat), [7]);
    const segments = lines.get(7);
    assert.ok(segments.length >= 4);
    for (const seg of segments)
      for (const [lon, lat] of seg) assert.ok(Math.abs(lon - (7 + lat) / 2) < 1e-12, `${lon} ${lat}`);
  });

  test("a level outside the field, a missing node and the ±180° jump give no segment", () => {
    const flat = isolines(grid(0, 10, 0, 10, 5, () => 3), [3, 4]);
    assert.equal(flat.get(4).length, 0);
    // The declination runs from 170 to -170 across lon = 5: no line may be drawn along the jump
    // for any level between them.
    const jump = isolines(grid(0, 10, 0, 10, 5, (lat, lon) => (lon <= 5 ? 170 : -170)), [0, 90, -90]);
    for (const [, segments] of jump) assert.equal(segments.length, 0);
    const holes = grid(0, 10, 0, 10, 5, (lat, lon) => lon);
    assert.equal(isolines(holes, [2.5]).get(2.5).length, 2);
    holes.find((n) => n.latitude === 5 && n.longitude === 5).value = null;
    // The four cells around the missing node are skipped: level 2.5 crosses only cells that
    // touch it.
    assert.equal(isolines(holes, [2.5]).get(2.5).length, 0);
  });

  test("a saddle is split by the mean of its cell", () => {
    // Corners NW 1, SW 0, SE 1, NE 0 with mean 0.5: level 0.4 is below the mean, so the centre
    // is above it with NW and SE, and the lines cut off the SW and NE corners.
    const nodes = [
      { latitude: 1, longitude: 0, value: 1 }, { latitude: 1, longitude: 1, value: 0 },
      { latitude: 0, longitude: 0, value: 0 }, { latitude: 0, longitude: 1, value: 1 },
    ];
    const segments = isolines(nodes, [0.4]).get(0.4);
    assert.equal(segments.length, 2);
    const near = (p, corner) => Math.hypot(p[0] - corner[0], p[1] - corner[1]) < 0.5;
    assert.ok(segments.some((s) => s.every((p) => near(p, [0, 0]))), "a segment around SW");
    assert.ok(segments.some((s) => s.every((p) => near(p, [1, 1]))), "a segment around NE");
  });
});

describe("drawnAngles", () => {
  // Declination m, convergence g (null: no grid north), the drawn magnetic and grid angles.
  const cases = [
    { name: "wide angles are drawn true", m: -30, g: 12, want: { magnetic: -30, grid: 12 } },
    { name: "grid between true and magnetic north, declination below 16°: halfway", m: 14.92, g: 0.5, want: { magnetic: 14.92, grid: 7.46 } },
    { name: "grid close to true north: 8° from it", m: 30, g: 2, want: { magnetic: 30, grid: 8 } },
    { name: "grid close to magnetic north: 8° from it", m: -30, g: -25, want: { magnetic: -30, grid: -22 } },
    { name: "small declination: both pushed out in their order", m: -7.5, g: -0.4, want: { magnetic: -16, grid: -8 } },
    { name: "opposite sides keep 8° from true north", m: 3, g: -2, want: { magnetic: 8, grid: -8 } },
    { name: "grid beyond magnetic north", m: 2, g: 5, want: { magnetic: 8, grid: 16 } },
    { name: "no grid north", m: -2, g: null, want: { magnetic: -8 } },
    { name: "steep angles stop at 60°", m: 120, g: 1, want: { magnetic: 60, grid: 8 } },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const lines = [{ id: "magnetic", angle: c.m }];
      if (c.g !== null) lines.push({ id: "grid", angle: c.g });
      const drawn = drawnAngles(lines);
      assert.equal(drawn.get("true"), 0);
      for (const [id, want] of Object.entries(c.want)) assert.ok(Math.abs(drawn.get(id) - want) < 1e-12, `${id}: ${drawn.get(id)}`);
    });
  }
});

test("wrap180 brings the convergence of a polar grid into [-180, 180)", () => {
  // At 86.5° N, 160° E the polar grid's convergence is the longitude, 160°; the declination
  // minus the grid variation there comes out as -200°.
  for (const [deg, want] of [[-200, 160], [160, 160], [180, -180], [-180, -180], [540, -180], [0, 0], [-0.5, -0.5]])
    assert.equal(wrap180(deg), want, String(deg));
});

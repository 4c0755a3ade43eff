// Isolines of a field on a regular latitude/longitude grid by marching squares, as line
// segments in [longitude, latitude] degrees.
//
// The declination is an angle: around the magnetic poles it runs through ±180°, where the
// field jumps by 360° between neighbouring nodes. A cell whose corners differ by more than 180°
// straddles that jump (or a pole's singularity) and gives no segment, so that the jump does not
// draw a bundle of false lines. Filled-contour libraries cannot leave such cells out, hence this
// small line extractor.

// nodes: [{latitude, longitude, value}] of a full grid (any order). levels: the values to draw.
// Returns a Map from each level to its segments [[lon0, lat0], [lon1, lat1]].
export function isolines(nodes, levels, maxJump = 180) {
  const lats = [...new Set(nodes.map((n) => n.latitude))].sort((a, b) => b - a);
  const lons = [...new Set(nodes.map((n) => n.longitude))].sort((a, b) => a - b);
  const row = new Map(lats.map((v, i) => [v, i]));
  const col = new Map(lons.map((v, i) => [v, i]));
  const grid = new Float64Array(lats.length * lons.length).fill(NaN);
  for (const n of nodes) {
    const v = n.value;
    grid[row.get(n.latitude) * lons.length + col.get(n.longitude)] =
      v === null || v === undefined ? NaN : v;
  }
  const at = (i, j) => grid[i * lons.length + j];
  const out = new Map(levels.map((l) => [l, []]));

  for (let i = 0; i + 1 < lats.length; ++i) {
    for (let j = 0; j + 1 < lons.length; ++j) {
      // Corners counter-clockwise from the north-west one: NW, SW, SE, NE.
      const corner = [
        [lons[j], lats[i], at(i, j)],
        [lons[j], lats[i + 1], at(i + 1, j)],
        [lons[j + 1], lats[i + 1], at(i + 1, j + 1)],
        [lons[j + 1], lats[i], at(i, j + 1)],
      ];
      const values = corner.map((c) => c[2]);
      if (values.some((v) => !Number.isFinite(v))) continue;
      const lo = Math.min(...values);
      const hi = Math.max(...values);
      if (hi - lo > maxJump) continue;
      for (const level of levels) {
        if (level < lo || level > hi || lo === hi) continue;
        for (const seg of cellSegments(corner, level)) out.get(level).push(seg);
      }
    }
  }
  return out;
}

// The point where the level crosses the edge from corner a to corner b (linear in between).
function cross(a, b, level) {
  const f = (level - a[2]) / (b[2] - a[2]);
  return [a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])];
}

// The segments of one cell. A corner counts as above when its value is >= level. Of the four
// edges, those whose ends differ in that sense are crossed; two crossed edges make one segment,
// four (a saddle) make two, paired by the cell's mean value.
function cellSegments(c, level) {
  const above = c.map((p) => p[2] >= level);
  const edges = [];
  for (let k = 0; k < 4; ++k) {
    const a = c[k];
    const b = c[(k + 1) % 4];
    if (above[k] !== above[(k + 1) % 4]) edges.push({ k, point: cross(a, b, level) });
  }
  if (edges.length === 2) return [[edges[0].point, edges[1].point]];
  if (edges.length !== 4) return [];
  const mean = (c[0][2] + c[1][2] + c[2][2] + c[3][2]) / 4;
  // Edges k = 0..3 are W, S, E, N. When the centre is on the same side as corner 0 (NW), the
  // lines cut off corners 1 (SW) and 3 (NE): W-S and E-N; otherwise corners 0 and 2: N-W, S-E.
  const [w, s, e, n] = edges.map((x) => x.point);
  if ((mean >= level) === above[0]) return [[w, s], [e, n]];
  return [[n, w], [s, e]];
}

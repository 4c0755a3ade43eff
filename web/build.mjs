// Builds the web page into one directory: index.html, app.js (the page's code and the npm
// packages it imports, bundled), styles.css and the world's countries as TopoJSON.
// Usage: node build.mjs OUT_DIR [NODE_MODULES_DIR]
// NODE_MODULES_DIR is where `npm ci` put the packages (default: ./node_modules beside this file),
// so that a build tree can keep them out of the source tree.
import { createRequire } from "node:module";
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [outArg, modulesArg] = process.argv.slice(2);
if (!outArg) {
  console.error("usage: node build.mjs OUT_DIR [NODE_MODULES_DIR]");
  process.exit(2);
}
const out = resolve(outArg);
const modules = resolve(modulesArg ?? join(here, "node_modules"));
// esbuild from that directory, wherever this script lies.
const { build } = createRequire(join(modules, "noop.js"))("esbuild");

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

await build({
  entryPoints: [join(here, "src", "app.js")],
  bundle: true,
  format: "esm",
  target: ["es2020"],
  minify: true,
  sourcemap: false,
  legalComments: "eof",
  nodePaths: [modules],
  outfile: join(out, "app.js"),
  logLevel: "warning",
});
copyFileSync(join(here, "src", "index.html"), join(out, "index.html"));
copyFileSync(join(here, "src", "styles.css"), join(out, "styles.css"));
copyFileSync(join(here, "src", "favicon.svg"), join(out, "favicon.svg"));
// The coastlines and borders of Natural Earth at 1:110 million, as world-atlas publishes them.
copyFileSync(join(modules, "world-atlas", "countries-110m.json"), join(out, "countries-110m.json"));
const licence = readFileSync(join(modules, "world-atlas", "LICENSE"), "utf8");
writeFileSync(join(out, "LICENSES.txt"),
  "The map's countries: world-atlas (Natural Earth data, public domain)\n\n" + licence);

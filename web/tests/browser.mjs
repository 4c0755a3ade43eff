// Starting Debian's chromium headless through playwright-core, for the browser tests and the
// screenshots. playwright-core is loaded from the directory npm ci installed it into.
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import { delimiter, join, resolve } from "node:path";

// The chromium to drive: $KELVOR_CHROMIUM, else chromium (or chromium-browser) on PATH.
export function findChromium() {
  if (process.env.KELVOR_CHROMIUM) return existsSync(process.env.KELVOR_CHROMIUM) ? process.env.KELVOR_CHROMIUM : null;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(dir, name);
      if (dir && existsSync(candidate)) return candidate;
    }
  }
  return null;
}

export async function launch(nodeModules, executablePath) {
  const { chromium } = createRequire(join(resolve(nodeModules), "noop.js"))("playwright-core");
  return chromium.launch({
    executablePath,
    headless: true,
    // No background traffic: the machine has no network, and the page needs none.
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

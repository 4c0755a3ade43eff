// Numbers as the page writes them: fixed decimals with a true minus sign, angles with their
// sense (E/W), degrees and minutes.
import { t } from "./i18n.js";

const MINUS = "\u2212";

export function fixed(value, digits) {
  if (value === null || value === undefined || !Number.isFinite(value)) return "—";
  const text = value.toFixed(digits);
  // -0.00 reads as 0.00.
  if (/^-0(\.0*)?$/.test(text)) return text.slice(1);
  return text.replace("-", MINUS);
}

// 7.51° W: the magnitude with east (positive) or west.
export function angleEW(deg, digits = 2) {
  if (!Number.isFinite(deg)) return "—";
  const sense = deg > 0 ? ` ${t("east")}` : deg < 0 ? ` ${t("west")}` : "";
  return `${fixed(Math.abs(deg), digits)}°${sense}`;
}

// 7°31′ W: degrees and rounded minutes, east or west.
export function dmEW(deg) {
  if (!Number.isFinite(deg)) return "—";
  let minutes = Math.round(Math.abs(deg) * 60);
  const d = Math.floor(minutes / 60);
  minutes -= d * 60;
  const sense = minutes === 0 && d === 0 ? "" : deg > 0 ? ` ${t("east")}` : ` ${t("west")}`;
  return `${d}°${String(minutes).padStart(2, "0")}′${sense}`;
}

// A rate in arc-minutes a year when it is below a degree, with its sense.
export function rateEW(degPerYear) {
  if (!Number.isFinite(degPerYear)) return "—";
  if (Math.abs(degPerYear) < 1) {
    const sense = degPerYear > 0 ? ` ${t("east")}` : degPerYear < 0 ? ` ${t("west")}` : "";
    return `${fixed(Math.abs(degPerYear) * 60, 1)}′${sense}`;
  }
  return angleEW(degPerYear, 2);
}

// A bearing in [0, 360).
export function bearing(deg, digits = 2) {
  if (!Number.isFinite(deg)) return "—";
  let b = deg % 360;
  if (b < 0) b += 360;
  const text = b.toFixed(digits);
  return `${text === (360).toFixed(digits) ? (0).toFixed(digits) : text}°`;
}

// A latitude and longitude as 39.9000° N, 116.3000° E.
export function latLon(lat, lon) {
  const ns = lat >= 0 ? t("north") : t("south");
  const ew = lon >= 0 ? t("east") : t("west");
  return `${Math.abs(lat).toFixed(4)}° ${ns}, ${Math.abs(lon).toFixed(4)}° ${ew}`;
}

// The local date of a Date as YYYY-MM-DD.
export function isoDate(date) {
  const y = String(date.getFullYear()).padStart(4, "0");
  const m = String(date.getMonth() + 1).padStart(2, "0");
  const d = String(date.getDate()).padStart(2, "0");
  return `${y}-${m}-${d}`;
}

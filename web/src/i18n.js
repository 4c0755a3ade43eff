// The page's texts in English and Chinese. The language comes from ?lang=, then the choice
// kept from the switch, then the browser's (navigator.languages); anything else is English.

export const LANGUAGES = ["en", "zh"];

const TEXTS = {
  en: {
    title: "Kelvor — magnetic declination",
    tagline: "The Earth's magnetic field at a place and date, computed by this server with no internet.",
    language: "Language",
    place: "Place",
    latitude: "Latitude",
    longitude: "Longitude",
    placeHint: "Decimal degrees or degrees, minutes and seconds: 39.9, 39°54′N, 33 54 12.5 S. Or click the map.",
    date: "Date",
    dateHint: "From 1900-01-01 to the end of the models.",
    height: "Height (m)",
    heightRef: "Measured from",
    msl: "mean sea level",
    ellipsoid: "WGS 84 ellipsoid",
    model: "Model",
    modelAuto: "automatic (IGRF before 2010, then WMM)",
    modelAutoHr: "automatic, high resolution from 2025",
    calculate: "Calculate",
    computing: "Computing…",
    results: "The field",
    declination: "Declination",
    east: "E",
    west: "W",
    north: "N",
    south: "S",
    perYear: "yr",
    changesBy: "changes by {rate} a year",
    element: "Element",
    value: "Value",
    uncertainty: "Uncertainty (1σ)",
    yearlyChange: "Yearly change",
    noUncertainty: "none published",
    el_declination: "Declination (D)",
    el_inclination: "Inclination (I)",
    el_total_intensity: "Total intensity (F)",
    el_horizontal_intensity: "Horizontal intensity (H)",
    el_north: "North component (X)",
    el_east: "East component (Y)",
    el_down: "Down component (Z)",
    el_grid_variation: "Grid variation (GV)",
    modelLine: "Model {model}, decimal year {year}, geoid height {geoid} m, Kelvor {kelvor}",
    downloads: "Download",
    fieldJson: "this point (JSON)",
    seriesJson: "over the years (JSON)",
    gridJson: "world grid (JSON)",
    gridCsv: "world grid (CSV)",
    bearingJson: "bearing (JSON)",
    map: "Isogonic lines",
    mapHint: "Lines of equal declination every 10°, on {date}; the agonic line (0°) in bold; east positive. Click to choose a place.",
    mapLabel: "World map of declination with coastlines; the chosen place is marked.",
    mapLoading: "Loading the map…",
    history: "Declination over the years",
    historyHint: "At the chosen place, one value a year, with the model's uncertainty where it has one.",
    historyLabel: "Plot of the declination at the place from {from} to {to}.",
    year: "Year",
    diagram: "Declination diagram",
    diagramLabel: "Diagram of true north, grid north and magnetic north at the place.",
    trueNorth: "True north",
    gridNorth: "GN",
    magneticNorth: "MN",
    gridConvergence: "Grid convergence",
    gridMagnetic: "Grid-magnetic angle",
    notToScale: "Angles below 8° are drawn 8° wide for clarity; the labels give the true values.",
    gridUtm: "Grid north: UTM zone {zone}",
    gridPolar: "Grid north: polar stereographic grid",
    noGrid: "No grid north here.",
    bearing: "Old bearing",
    bearingHint: "A magnetic bearing taken at the place on an earlier date, as a true bearing and as a magnetic bearing on the chosen date.",
    magneticBearing: "Magnetic bearing (°)",
    takenOn: "Taken on",
    convert: "Convert",
    trueBearing: "True bearing",
    magneticNow: "Magnetic bearing on {date}",
    declinationThen: "Declination then",
    declinationNow: "Declination on {date}",
    warnings: "Warnings",
    errorPrefix: "Cannot compute:",
    networkError: "The server did not answer ({detail}).",
    footer: "Kelvor {kelvor}. Coastlines: Natural Earth. Every number comes from this server's API, ",
    apiLink: "described here",
  },
  zh: {
    title: "Kelvor — 磁偏角",
    tagline: "某地某日的地磁场，由本服务器离线计算。",
    language: "语言",
    place: "地点",
    latitude: "纬度",
    longitude: "经度",
    placeHint: "十进制度或度分秒：39.9、39°54′N、33 54 12.5 S；也可在地图上点击。",
    date: "日期",
    dateHint: "自 1900-01-01 至模型的终止日期。",
    height: "高度（米）",
    heightRef: "起算面",
    msl: "平均海平面",
    ellipsoid: "WGS 84 椭球面",
    model: "模型",
    modelAuto: "自动（2010 年前 IGRF，之后 WMM）",
    modelAutoHr: "自动，2025 年起高分辨率",
    calculate: "计算",
    computing: "计算中…",
    results: "地磁场",
    declination: "磁偏角",
    east: "东",
    west: "西",
    north: "北",
    south: "南",
    perYear: "年",
    changesBy: "每年变化 {rate}",
    element: "要素",
    value: "数值",
    uncertainty: "不确定度（1σ）",
    yearlyChange: "年变化",
    noUncertainty: "未发布",
    el_declination: "磁偏角 (D)",
    el_inclination: "磁倾角 (I)",
    el_total_intensity: "总强度 (F)",
    el_horizontal_intensity: "水平强度 (H)",
    el_north: "北向分量 (X)",
    el_east: "东向分量 (Y)",
    el_down: "垂直分量 (Z)",
    el_grid_variation: "坐标磁偏角 (GV)",
    modelLine: "模型 {model}，十进制年 {year}，大地水准面高 {geoid} 米，Kelvor {kelvor}",
    downloads: "下载",
    fieldJson: "本点 (JSON)",
    seriesJson: "历年 (JSON)",
    gridJson: "全球格网 (JSON)",
    gridCsv: "全球格网 (CSV)",
    bearingJson: "方位角 (JSON)",
    map: "等磁偏角线",
    mapHint: "{date} 的等磁偏角线，每 10° 一条；粗线为零偏线（0°）；东偏为正。点击地图选择地点。",
    mapLabel: "带海岸线的全球磁偏角地图，标出所选地点。",
    mapLoading: "正在加载地图…",
    history: "历年磁偏角",
    historyHint: "所选地点每年一个数值；模型有不确定度时一并画出。",
    historyLabel: "该地点自 {from} 至 {to} 的磁偏角曲线。",
    year: "年份",
    diagram: "偏角图",
    diagramLabel: "该地点真北、坐标北与磁北的示意图。",
    trueNorth: "真北",
    gridNorth: "坐标北",
    magneticNorth: "磁北",
    gridConvergence: "子午线收敛角",
    gridMagnetic: "坐标磁偏角",
    notToScale: "小于 8° 的角按 8° 画出以便辨认；标注为真实数值。",
    gridUtm: "坐标北：UTM 第 {zone} 带",
    gridPolar: "坐标北：极球面投影格网",
    noGrid: "此处无坐标北。",
    bearing: "旧方位角换算",
    bearingHint: "过去某日在此地测得的磁方位角，换算为真方位角及所选日期的磁方位角。",
    magneticBearing: "磁方位角（°）",
    takenOn: "测量日期",
    convert: "换算",
    trueBearing: "真方位角",
    magneticNow: "{date} 的磁方位角",
    declinationThen: "当时的磁偏角",
    declinationNow: "{date} 的磁偏角",
    warnings: "警告",
    errorPrefix: "无法计算：",
    networkError: "服务器没有应答（{detail}）。",
    footer: "Kelvor {kelvor}。海岸线：Natural Earth。所有数值均来自本服务器的接口，",
    apiLink: "接口说明",
  },
};

let current = "en";

export function pickLanguage(search, stored, browserLanguages) {
  const candidates = [new URLSearchParams(search).get("lang"), stored, ...(browserLanguages ?? [])];
  for (const c of candidates) {
    if (!c) continue;
    const base = String(c).toLowerCase().split("-")[0];
    if (LANGUAGES.includes(base)) return base;
  }
  return "en";
}

export function setLanguage(lang) {
  current = LANGUAGES.includes(lang) ? lang : "en";
}

export function language() {
  return current;
}

// The text of key in the current language, with {name} replaced by vars.name.
export function t(key, vars = {}) {
  const text = TEXTS[current][key] ?? TEXTS.en[key] ?? key;
  return text.replace(/\{(\w+)\}/g, (_, name) => (name in vars ? String(vars[name]) : `{${name}}`));
}

// Writes the texts of every element marked data-i18n (its text), data-i18n-placeholder and
// data-i18n-aria (its aria-label).
export function translateDocument(doc) {
  doc.documentElement.lang = current === "zh" ? "zh-CN" : "en";
  doc.title = t("title");
  for (const el of doc.querySelectorAll("[data-i18n]")) el.textContent = t(el.dataset.i18n);
  for (const el of doc.querySelectorAll("[data-i18n-aria]"))
    el.setAttribute("aria-label", t(el.dataset.i18nAria));
}

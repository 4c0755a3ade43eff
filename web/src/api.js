// The server's own API (/api/v1/): URLs of requests and their JSON answers. Coordinates are
// sent as the person typed them; the server reads every form kelvor-cli reads.

export class ApiError extends Error {
  constructor(message, code, status) {
    super(message);
    this.code = code;
    this.status = status;
  }
}

export function apiUrl(path, params) {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined && value !== null && value !== "") query.set(key, String(value));
  }
  return `api/v1/${path}?${query.toString()}`;
}

// GETs url and returns its JSON; an error answer becomes an ApiError with the server's message.
// A request that a newer one replaces is cancelled through signal.
export async function getJson(url, signal) {
  let response;
  try {
    response = await fetch(url, { signal, headers: { Accept: "application/json" } });
  } catch (e) {
    if (e.name === "AbortError") throw e;
    throw new ApiError(e.message || String(e), "network", 0);
  }
  const text = await response.text();
  let body = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = null;
  }
  if (!response.ok) {
    const message = body?.error?.message ?? `HTTP ${response.status} ${response.statusText}`;
    throw new ApiError(message, body?.error?.code ?? "http", response.status);
  }
  if (body === null) throw new ApiError(`the answer to ${url} is not JSON`, "format", response.status);
  return body;
}

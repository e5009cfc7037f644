// What the offline page retries, read from its own query string "to".

export function read_retry_target(search) {
  const value = new URLSearchParams(search).get('to') ?? '';
  let url;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
}

export function host_label(target) {
  return target ? new URL(target).host : 'Kelpa';
}

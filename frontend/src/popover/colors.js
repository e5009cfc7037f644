// Status colours: made readable as text on the dark card, and the ink that reads on a fill.
// Only "#rrggbb" is a colour; anything else never reaches a style.

const HEX = /^#[0-9a-f]{6}$/i;

export function is_hex_color(value) {
  return typeof value === 'string' && HEX.test(value);
}

const to_linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const to_srgb = (c) => (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);

function linear_rgb(hex) {
  return [1, 3, 5].map((i) => to_linear(parseInt(hex.slice(i, i + 2), 16) / 255));
}

function linear_to_oklab([r, g, b]) {
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

function oklab_to_linear([L, a, b]) {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
}

const in_gamut = (rgb) => rgb.every((c) => c >= -0.000001 && c <= 1.000001);

const TARGET_L = 0.75;

// Every redraw asks again for the same few status colours.
const readable_cache = new Map();

export function readable_text_color(color) {
  if (!is_hex_color(color)) return color;
  let known = readable_cache.get(color);
  if (known === undefined) {
    known = compute_readable(color);
    if (readable_cache.size > 256) readable_cache.clear();
    readable_cache.set(color, known);
  }
  return known;
}

function compute_readable(color) {
  const [L, a, b] = linear_to_oklab(linear_rgb(color));
  if (L >= TARGET_L) return color;
  let k = 1;
  if (!in_gamut(oklab_to_linear([TARGET_L, a, b]))) {
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 20; i++) {
      const mid = (lo + hi) / 2;
      if (in_gamut(oklab_to_linear([TARGET_L, a * mid, b * mid]))) lo = mid;
      else hi = mid;
    }
    k = lo;
  }
  const rgb = oklab_to_linear([TARGET_L, a * k, b * k]);
  return `#${rgb
    .map((c) =>
      Math.round(to_srgb(Math.min(1, Math.max(0, c))) * 255)
        .toString(16)
        .padStart(2, '0'),
    )
    .join('')}`;
}

export function status_ink_color(color) {
  if (!is_hex_color(color)) return '#ffffff';
  const [r, g, b] = linear_rgb(color);
  const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return 1.05 / (y + 0.05) >= (y + 0.05) / 0.05 ? '#ffffff' : '#000000';
}

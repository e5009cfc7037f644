// The compiled-in character cards, looked up by name.
const files = import.meta.glob('../assets/cards/*.jpg', {
  eager: true,
  query: '?url',
  import: 'default',
});

const cards = new Map(
  Object.entries(files).map(([path, url]) => [
    path.slice(path.lastIndexOf('/') + 1, -'.jpg'.length),
    url,
  ]),
);

export function card_art_url(name) {
  return typeof name === 'string' && cards.has(name) ? cards.get(name) : null;
}

// Embeds the page named by ?frame= and keeps what it reports.
window.results = { frameReports: [] };
window.addEventListener('message', (e) => window.results.frameReports.push(e.data));
const frame = document.createElement('iframe');
frame.src = new URLSearchParams(location.search).get('frame');
document.body.appendChild(frame);

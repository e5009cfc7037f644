// Records what the bridge does for the test to read back.
const results = { module: true, events: [] };
window.results = results;
const ipc = window.__KELPA_IPC__;
ipc.listen('timer://state', (payload) => results.events.push(payload)).then(
  () => { results.listening = true; },
  (error) => { results.listenError = error; });
ipc.invoke('snapshot', {}).then(
  (value) => { results.snapshot = value; },
  (error) => { results.snapshotError = error; });
window.tryInvoke = (command, args) => {
  results.tried = undefined;
  ipc.invoke(command, args).then(
    (value) => { results.tried = { ok: true, value }; },
    (error) => { results.tried = { ok: false, error }; });
};

#include "support/fake_service/pages.hpp"

namespace kelpa::fake_service {

namespace {

constexpr std::string_view style =
    "body{margin:0;min-height:100vh;display:grid;place-items:center;font:15px/1.5 sans-serif;"
    "background:#120e12;color:#f3ebe0}main{max-width:28rem;padding:2rem;text-align:center}"
    "h1{font-size:20px;margin:0 0 .5rem}p{margin:0 0 1rem;color:#b8ab9b}"
    "button{font:inherit;padding:.6rem "
    "1.2rem;border:0;border-radius:8px;background:#e8a33d;color:#120e12;"
    "cursor:pointer}";

std::string page(std::string_view title, std::string_view inner) {
  std::string out =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>";
  out += escape_html(title);
  out += "</title><style>";
  out += style;
  out += "</style></head><body><main>";
  out += inner;
  out += "</main></body></html>";
  return out;
}

}  // namespace

std::string stub_page(std::string_view title, std::string_view text) {
  return page(title, "<h1>" + escape_html(title) + "</h1><p>" + escape_html(text) + "</p>");
}

std::string quick_bar_page() {
  // One row that fits the bar's 72 pixels: a kind picker (a `<select>`, whose list opens as a
  // window of its own) and a text field. A picked kind is told to the service, so a test can
  // see that the list really opened, and so is the field's text as it is typed; the field
  // starts empty whenever the bar is shown again. Escape hides the bar. Enter adds what was
  // typed to the day as a to-do, tells the program that the day changed and hides the bar, so
  // the to-do shows in the popover; with nothing typed it hides the bar and opens Today.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quick bar</title><style>"
         "html,body{margin:0;height:100%;background:transparent;font:15px/1.5 sans-serif}"
         "form{box-sizing:border-box;height:72px;display:flex;gap:12px;align-items:center;"
         "padding:0 16px;border-radius:14px;background:#120e12;color:#f3ebe0}"
         "select,input{font:inherit;height:40px;border:1px solid #3a2f38;border-radius:8px;"
         "background:#1d171c;color:inherit;padding:0 10px;appearance:none}select{width:140px}"
         "input{flex:1}"
         "</style></head><body><form id=\"quick\"><select id=\"kind\" aria-label=\"Kind\">"
         "<option value=\"todo\">To-do</option><option value=\"note\">Note</option>"
         "<option value=\"ticket\">Ticket</option></select><input id=\"text\" "
         "placeholder=\"Add to your day\" aria-label=\"Text\" autofocus></form><script>"
         "const ipc=(c,a)=>window.__KELPA_IPC__&&window.__KELPA_IPC__.invoke(c,a).catch(()=>{});"
         "const text=document.getElementById('text');"
         "document.getElementById('kind').addEventListener('change',e=>{"
         "fetch('/quick/picked?kind='+encodeURIComponent(e.target.value)).catch(()=>{})});"
         "document.getElementById('quick').addEventListener('submit',async e=>{e.preventDefault();"
         "const title=text.value.trim();"
         "if(!title){ipc('hide_quick_bar',{open:'/focus'});return}"
         "const added=await fetch('/quick/todo',{method:'POST',"
         "headers:{'Content-Type':'application/json'},body:JSON.stringify({title})})"
         ".catch(()=>null);"
         "if(added&&added.ok){ipc('timer_changed',{});ipc('hide_quick_bar',{});return}"
         "text.value='';text.placeholder='The demo service could not add that. Try again.'});"
         "document.addEventListener('keydown',e=>{if(e.key==='Escape')ipc('hide_quick_bar',{})});"
         "text.addEventListener('input',()=>{"
         "fetch('/quick/typed?text='+encodeURIComponent(text.value)).catch(()=>{})});"
         "document.addEventListener('visibilitychange',()=>{if(document.hidden){text.value='';"
         "text.placeholder='Add to your day'}});"
         "fetch('/quick/loaded').catch(()=>{});"
         "</script></body></html>";
}

std::string demo_consent_page(const Pairs& query) {
  std::string form =
      "<h1>Sign in to Kelpa</h1><p>This is the local demo service. Kelpa Timer asks to read "
      "and change your day.</p><form method=\"get\" action=\"/oauth/authorize\">";
  for (const auto& [name, value] : query) {
    if (name == "consent") continue;
    form += "<input type=\"hidden\" name=\"" + escape_html(name) + "\" value=\"" +
            escape_html(value) + "\">";
  }
  form +=
      "<button type=\"submit\" name=\"consent\" value=\"demo\">Sign in as the demo "
      "user</button></form>";
  return page("Sign in to Kelpa", form);
}

}  // namespace kelpa::fake_service

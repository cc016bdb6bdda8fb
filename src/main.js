const { callCommand } = window.__SHELL__.core;

let greetInputEl;
let greetMsgEl;

async function greet() {
  // textContent, never innerHTML: the reply echoes the name the user typed.
  greetMsgEl.textContent = await callCommand("greet", {
    name: greetInputEl.value,
  });
}

window.addEventListener("DOMContentLoaded", () => {
  greetInputEl = document.querySelector("#greet-input");
  greetMsgEl = document.querySelector("#greet-msg");
  document.querySelector("#greet-form").addEventListener("submit", (e) => {
    e.preventDefault();
    greet();
  });
});

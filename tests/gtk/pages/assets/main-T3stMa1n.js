// Test page script: reports what the page can do to the test through the bridge.
const status = document.getElementById('status');
status.textContent = 'module ran';
window.moduleRan = true;

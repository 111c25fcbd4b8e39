// The benchmark's reference page: the same ten widgets as plain preact components, compiled ahead of time,
// fed by a store of our own instead of the runtime's bridge.
import { h, render } from "preact";
import { useEffect, useState } from "preact/hooks";
import { BenchWidget } from "./BenchWidget.jsx";

let latest = null;
const listeners = new Set();

function useCpu() {
  const [value, setValue] = useState(latest);
  useEffect(() => {
    listeners.add(setValue);
    return () => listeners.delete(setValue);
  }, []);
  return value;
}

function Card({ className, children, ...rest }) {
  return (
    <div {...rest} className={`zk-card ${className}`} style={{ width: "344px", height: "164px" }}>
      {children}
    </div>
  );
}

window.__benchSend = (payload) => {
  latest = payload;
  for (const listener of [...listeners]) listener(payload);
};

const layer = document.getElementById("zembrio-layer");
for (let index = 0; index < 10; index += 1) {
  const root = document.createElement("div");
  root.id = `Bench${index}`;
  root.className = "zw-copy";
  root.style.transform = `translate(${(index % 3) * 370 + 24}px, ${Math.floor(index / 3) * 190 + 24}px)`;
  layer.appendChild(root);
  render(h(BenchWidget, { index, useCpu, Card }), root);
}

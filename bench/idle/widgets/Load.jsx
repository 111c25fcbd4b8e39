// Idle benchmark: the load averages, every second.
import { Card, text, useSystem } from "zembrio/kit";

export const meta = { name: "Load", description: "Load averages.", size: "small", sdk: 1 };

export function render() {
  const cpu = useSystem("cpu");
  const load = cpu ? cpu.loadAverage.map((value) => value.toFixed(2)).join("  ") : "…";
  return (
    <Card size="small">
      <div style={text.caption}>Load</div>
      <div style={text.title}>{load}</div>
    </Card>
  );
}

// Idle benchmark: processor usage, every second.
import { Card, text, useSystem } from "zembrio/kit";

export const meta = { name: "CPU", description: "Processor usage.", size: "small", sdk: 1 };

export function render() {
  const cpu = useSystem("cpu");
  return (
    <Card size="small">
      <div style={text.caption}>CPU</div>
      <div style={text.largeTitle}>{cpu ? `${cpu.usage.toFixed(1)} %` : "…"}</div>
    </Card>
  );
}

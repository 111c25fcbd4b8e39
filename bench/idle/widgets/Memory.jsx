// Idle benchmark: memory in use, every two seconds.
import { Card, text, useSystem } from "zembrio/kit";

export const meta = { name: "Memory", description: "Memory in use.", size: "small", sdk: 1 };

export function render() {
  const memory = useSystem("memory");
  return (
    <Card size="small">
      <div style={text.caption}>Memory</div>
      <div style={text.largeTitle}>{memory && memory.usage != null ? `${memory.usage.toFixed(0)} %` : "…"}</div>
    </Card>
  );
}

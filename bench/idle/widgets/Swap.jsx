// Idle benchmark: swap in use, every two seconds.
import { Card, text, useSystem } from "zembrio/kit";

export const meta = { name: "Swap", description: "Swap in use.", size: "small", sdk: 1 };

export function render() {
  const memory = useSystem("memory");
  const mib = (bytes) => (bytes / 1048576).toFixed(0);
  return (
    <Card size="small">
      <div style={text.caption}>Swap</div>
      <div style={text.title}>{memory && memory.swapTotal != null ? `${mib(memory.swapUsed)} / ${mib(memory.swapTotal)} MiB` : "…"}</div>
    </Card>
  );
}

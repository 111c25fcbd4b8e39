// Idle benchmark: one bar per core, every second.
import { Card, text, useSystem } from "zembrio/kit";

export const meta = { name: "Cores", description: "Usage of each core.", size: "medium", sdk: 1 };

export function render() {
  const cpu = useSystem("cpu");
  const cores = cpu ? cpu.cores : [];
  return (
    <Card size="medium">
      <div style={text.caption}>Cores</div>
      <div style={{ display: "flex", gap: 2, alignItems: "flex-end", flex: 1 }}>
        {cores.map((core, i) => (
          <div key={i} style={{ flex: 1, height: `${Math.max(2, core.usage)}%`, background: "var(--accent)" }} />
        ))}
      </div>
    </Card>
  );
}

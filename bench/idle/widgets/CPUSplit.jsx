// Idle benchmark: user and system time, every second.
import { Card, text, useSystem } from "zembrio/kit";

export const meta = { name: "CPU Split", description: "User and system time.", size: "small", sdk: 1 };

export function render() {
  const cpu = useSystem("cpu");
  return (
    <Card size="small">
      <div style={text.caption}>User / system</div>
      <div style={text.title}>{cpu ? `${cpu.user.toFixed(1)} % / ${cpu.system.toFixed(1)} %` : "…"}</div>
    </Card>
  );
}

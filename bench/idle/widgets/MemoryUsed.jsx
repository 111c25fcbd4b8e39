// Idle benchmark: used and total memory, every two seconds.
import { Card, text, useSystem } from "zembrio/kit";

export const meta = { name: "Memory Used", description: "Used of total memory.", size: "wide", sdk: 1 };

const gib = (bytes) => (bytes / 1073741824).toFixed(1);

export function render() {
  const memory = useSystem("memory");
  return (
    <Card size="wide">
      <div style={text.caption}>Used / total</div>
      <div style={text.title}>{memory && memory.used != null ? `${gib(memory.used)} / ${gib(memory.total)} GiB` : "…"}</div>
    </Card>
  );
}

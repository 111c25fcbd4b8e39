// Idle benchmark: a note that never changes.
import { Card, text } from "zembrio/kit";

export const meta = { name: "Note", description: "A line of text.", size: "wide", sdk: 1 };

export function render() {
  return (
    <Card size="wide">
      <div style={text.body}>Water the plants, then call the plumber about the kitchen tap.</div>
    </Card>
  );
}

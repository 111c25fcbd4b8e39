// Idle benchmark: the time with seconds, redrawn on the page's second ticker.
import { Card, text, useNow } from "zembrio/kit";

export const meta = { name: "Clock", description: "The time, to the second.", size: "small", sdk: 1 };

export function render() {
  const now = useNow();
  return (
    <Card size="small">
      <div style={text.largeTitle}>{new Date(now).toLocaleTimeString()}</div>
    </Card>
  );
}

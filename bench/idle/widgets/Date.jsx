// Idle benchmark: today's date, looked at once a minute.
import { useEffect, useState } from "react";
import { Card, text } from "zembrio/kit";

export const meta = { name: "Date", description: "Today's date.", size: "wide", sdk: 1 };

export function render() {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60000);
    return () => clearInterval(timer);
  }, []);
  return (
    <Card size="wide">
      <div style={text.title}>{new Date(now).toDateString()}</div>
    </Card>
  );
}

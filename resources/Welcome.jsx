// Welcome to Zembrio! Each widget is one .jsx file:
// edit this file and save; the desktop updates immediately.

export const command = "date '+%A, %B %-d' && whoami";

export const refreshFrequency = 60 * 1000; // milliseconds

export const className = `
  top: 40px;
  left: 40px;
  padding: 16px 20px;
  border-radius: 14px;
  color: white;
  font: 15px -apple-system, sans-serif;
  background: rgba(20, 20, 30, 0.45);
  -webkit-backdrop-filter: blur(20px);
`;

export const render = ({ output, error }) => {
  if (error) return <div>Error: {String(error)}</div>;
  const [date, user] = output.trim().split("\n");
  return (
    <div>
      <div style={{ fontSize: 22, fontWeight: 600 }}>Hi, {user}</div>
      <div style={{ opacity: 0.8 }}>{date}</div>
    </div>
  );
};
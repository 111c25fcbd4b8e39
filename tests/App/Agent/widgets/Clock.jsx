export const meta = { name: "Desk Clock" };
export const render = () => <div>12:00</div>;

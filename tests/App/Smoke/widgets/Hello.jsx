// A widget for the smoke test: it only says hello.
export const className = "top: 40px; left: 40px; color: white;";

export const render = () => <div>Hello from the smoke test</div>;

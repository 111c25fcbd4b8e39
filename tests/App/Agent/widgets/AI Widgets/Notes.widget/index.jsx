export const render = () => <div>Notes</div>;

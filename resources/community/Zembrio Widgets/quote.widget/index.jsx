import { Card, text, themeVars, useNow, useSettings } from "zembrio/kit";

export const meta = {
  name: "Quote",
  description: "A thought from the old masters, new each day or each hour.",
  size: "medium",
  sdk: 1,
  icon: "quote.opening",
};

export const settings = [
  { key: "every", type: "choice", label: "New quote", default: "day", options: [
    { value: "day", label: "Every day" },
    { value: "hour", label: "Every hour" },
  ] },
  { key: "accent", type: "color", label: "Mark colour", default: null, optional: true },
];

const quotes = [
  ["The journey of a thousand miles begins with one step.", "Lao Tzu"],
  ["Waste no more time arguing what a good man should be. Be one.", "Marcus Aurelius"],
  ["We suffer more often in imagination than in reality.", "Seneca"],
  ["Well begun is half done.", "Aristotle"],
  ["Nature does not hurry, yet everything is accomplished.", "Lao Tzu"],
  ["It is not that we have a short time to live, but that we waste a lot of it.", "Seneca"],
  ["The happiness of your life depends upon the quality of your thoughts.", "Marcus Aurelius"],
  ["Knowing yourself is the beginning of all wisdom.", "Aristotle"],
  ["No man ever steps in the same river twice.", "Heraclitus"],
  ["He who has a why to live can bear almost any how.", "Friedrich Nietzsche"],
  ["Simplicity is the ultimate sophistication.", "Leonardo da Vinci"],
  ["Little by little, one travels far.", "J. R. R. Tolkien"],
  ["What you do today can improve all your tomorrows.", "Ralph Marston"],
  ["The best time to plant a tree was twenty years ago. The second best time is now.", "Proverb"],
  ["Do what you can, with what you have, where you are.", "Theodore Roosevelt"],
  ["Patience is bitter, but its fruit is sweet.", "Jean-Jacques Rousseau"],
  ["I have not failed. I've just found ten thousand ways that won't work.", "Thomas Edison"],
  ["In the middle of difficulty lies opportunity.", "Albert Einstein"],
  ["Make the best use of what is in your power, and take the rest as it happens.", "Epictetus"],
  ["Quality is not an act, it is a habit.", "Will Durant"],
];

export function render() {
  const { every, accent } = useSettings();
  const now = useNow(60000);
  const period = every === "hour" ? 3600000 : 86400000;
  const local = now - new Date(now).getTimezoneOffset() * 60000;
  const [words, author] = quotes[Math.floor(local / period) % quotes.length];
  const long = words.length > 70;

  return (
    <Card size="medium" style={{ ...themeVars({ accent }), justifyContent: "center", gap: 8 }}>
      <div style={{ display: "flex", gap: 10, minHeight: 0 }}>
        <span style={{ ...text.largeTitle, fontSize: 40, lineHeight: 0.9, color: "var(--accent)", fontFamily: "Georgia, serif" }}>“</span>
        <span style={{ ...text.title, fontSize: long ? 15 : 18, lineHeight: 1.35, fontWeight: 500, minWidth: 0 }}>{words}</span>
      </div>
      <span style={{ ...text.caption, alignSelf: "flex-end" }}>— {author}</span>
    </Card>
  );
}

// The page's one second ticker: a single timer on the start of wall-clock seconds (Date.now()) that runs
// the SDK's whole-second timers and applies the data batches held for that second, so that the page
// changes once a second instead of at every source's and every timer's own moment. It keeps a timer only
// while a job uses it and the page is neither hidden nor paused, and then only for the next second that
// has work.
import { isQuiet } from "./context.js";

export const second = 1000;
// A batch that arrives this close before the ticker's next tick waits for it.
const holdWindow = 250;
// A timer that fires this early (the wall clock moved a little) waits for the rest.
const earlyMargin = 50;

const jobs = new Set();
const heldWork = [];
let timer = null;
let armedFor = null;

// Whole seconds are what the ticker runs; other intervals keep timers of their own.
export function isWholeSeconds(interval) {
  return Number.isFinite(interval) && interval >= second && interval % second === 0;
}

// The second at or before a time.
export function secondOf(time) {
  return Math.floor(time / second) * second;
}

// Jobs are objects with `due` (a whole second, the tick they next run at) and `tick(at)`, which runs the
// job for the tick at `at` and sets its next `due`. Changing a job's `due` is followed by `update()`.
export function addJob(job) {
  jobs.add(job);
  updateTicker();
}

export function removeJob(job) {
  if (!jobs.delete(job)) return;
  updateTicker();
}

// Holds work (a data batch) for the tick about to start, when the ticker has one within the hold window:
// true when it will run at that tick, false when the caller should do it at once.
export function holdForTick(work) {
  if (timer === null || armedFor === null || armedFor - Date.now() > holdWindow) return false;
  heldWork.push(work);
  return true;
}

// Sets the timer for the earliest due job, or stops it when no job is left or the page is quiet; held
// work then runs at once.
export function updateTicker() {
  if (jobs.size === 0 || isQuiet()) {
    stop();
    runHeld();
    return;
  }
  let next = Infinity;
  for (const job of jobs) next = Math.min(next, job.due);
  // Held work waits for the tick it was held for, even when the job due then has gone.
  if (heldWork.length > 0 && armedFor !== null) next = Math.min(next, armedFor);
  arm(next);
}

function arm(at) {
  if (timer !== null && armedFor === at) return;
  clearTimeout(timer);
  armedFor = at;
  timer = setTimeout(fire, Math.max(0, at - Date.now()));
}

function stop() {
  clearTimeout(timer);
  timer = null;
  armedFor = null;
}

function fire() {
  timer = null;
  const now = Date.now();
  const target = armedFor;
  armedFor = null;
  let at = target;
  if (now < target - earlyMargin) {
    if (target - now < second) {
      arm(target);
      return;
    }
    // The wall clock was set back: every job moves back with it, so this tick's jobs run now.
    at = secondOf(now);
    for (const job of jobs) job.due -= target - at;
  } else if (now - target >= second) {
    // Late by a second or more (a suspended machine, a clock set forward): this second is the tick, and
    // what was due meanwhile runs once.
    at = secondOf(now);
  }
  runHeld();
  for (const job of [...jobs]) {
    if (!jobs.has(job) || job.due > at) continue;
    job.tick(at);
    if (!(job.due > at)) job.due = at + second;
  }
  updateTicker();
}

function runHeld() {
  for (const work of heldWork.splice(0)) {
    try {
      work();
    } catch (error) {
      reportUncaught(error);
    }
  }
}

function reportUncaught(error) {
  setTimeout(() => {
    throw error;
  });
}

// Collects the plugin's log records (JSON texts) as the host callback receives them.
export function createLogCollector() {
  const texts = [];
  const waiters = [];
  const check = () => {
    for (const waiter of [...waiters]) {
      const found = texts.map((text) => JSON.parse(text)).filter(waiter.predicate);
      if (found.length >= waiter.count) {
        waiters.splice(waiters.indexOf(waiter), 1);
        clearInterval(waiter.alive);
        waiter.resolve(found);
      }
    }
  };
  return {
    texts,
    callback: (text) => {
      texts.push(text);
      check();
    },
    records: () => texts.map((text) => JSON.parse(text)),
    // Resolves with the first `count` records matching `predicate`, once they have arrived.
    waitFor(predicate, count = 1) {
      return new Promise((resolve) => {
        // The plugin's channel does not hold the event loop open; the waiter does.
        waiters.push({ predicate, count, resolve, alive: setInterval(() => {}, 1000) });
        check();
      });
    },
  };
}

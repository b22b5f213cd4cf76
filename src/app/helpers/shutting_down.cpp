/*
 * Holds one process-wide flag that, once set, is never cleared.
 */
#include "app/helpers/shutting_down.hpp"

#include <atomic>

namespace velq::helpers {
namespace {

std::atomic<bool> shutting_down{false};

}  // namespace

// Relaxed order: a reader that sees true can't rely on seeing earlier writes.
void MarkShuttingDown() { shutting_down.store(true, std::memory_order_relaxed); }

bool ShuttingDown() { return shutting_down.load(std::memory_order_relaxed); }

}  // namespace velq::helpers

#pragma once
// Whether the service has been told to stop: from then on /ready says it is not, so
// that a load balancer sends it no new connections while it still serves.

namespace velq::helpers {

void MarkShuttingDown();
bool ShuttingDown();

}  // namespace velq::helpers

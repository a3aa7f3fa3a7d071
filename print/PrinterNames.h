#pragma once
// The print queues a user can choose from: the destinations of the CUPS
// server the process is set up for (client.conf, or CUPS_SERVER), in the
// order CUPS gives them. Empty when no server answers within a few seconds.
// Any thread.

#include <string>
#include <vector>

std::vector<std::string> PrinterNames();

// A CUPS scheduler answers at the server the process is set up for, within
// a few seconds. Any thread.
bool PrintSchedulerAnswers();

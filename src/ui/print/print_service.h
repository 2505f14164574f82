// The system's print service: its queues, a device printing to one, and raw
// jobs. Queue names are the service's own.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/print/print_device.h"

namespace ui {

// The service to talk to: a host name, "host:port" or the path of a local
// socket; empty for the system's own. Takes effect for the calls that follow.
void SetPrintServer(const std::string& server);

std::vector<std::string> PrintQueues();
// The default queue; empty when there is none.
std::string DefaultPrintQueue();
bool PrintQueueExists(std::string_view queue);

// A device printing to a queue with the set-up's sheet, orientation, resolution
// and copies; the margins are the queue's own when it names them. The
// toolkit's printer hands the service the pages as one finished document, so
// raw data cannot go between them: raw data written to the device go to the
// queue as a raw job of their own right after the pages, when the document
// ends; a document given up sends neither. Null when the queue is unknown.
std::unique_ptr<PrintDevice> OpenPrinterDevice(const std::string& queue, const PageSetup& setup);

// The service's name of a set-up's tray, which goes with a job printed from
// it; null for a tray the service has no name for (the job then takes the
// queue's own).
const char* MediaSourceOfTray(int tray);

// Sends bytes to a queue as a raw job; false when the service refuses them.
bool SendRawPrintJob(const std::string& queue, std::string_view title, std::string_view bytes);

}  // namespace ui

// The extraction worker's side of the protocol (WorkerProtocol.h): reads its
// configuration, then extracts one document at a time with an
// ExtractionPipeline and answers with the stored result JSON, reporting the
// page counts on the way so that the pool can size the document's time
// budget; view requests go to answerViewRequest (DocumentViewing.h).
//
// Runs on the calling thread until the pool closes the socket. The process
// limits (memory ceiling, crash handling) are the caller's: see
// worker/ExtractionWorkerMain.cpp.
#pragma once

namespace velbro::worker {

// Serves requests on fd; returns the process exit status: 0 when the pool
// hung up, kExitBadConfiguration for a configuration or request it cannot
// read.
int serveExtractionRequests(int fd);

}  // namespace velbro::worker

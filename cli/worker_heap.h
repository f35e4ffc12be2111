// The heap a conversion worker allocates its pictures and buffers from, set up so that a batch pays
// few page faults: see worker_heap.cpp.
#ifndef ARCVANE_CLI_WORKER_HEAP_H
#define ARCVANE_CLI_WORKER_HEAP_H

namespace arcvane::cli {

// Once, before the worker threads start.
void prepare_worker_heaps();

// Made in each worker thread before its first file, kept while it works.
class WorkerHeap {
public:
    WorkerHeap();
    ~WorkerHeap();
    WorkerHeap(const WorkerHeap &) = delete;
    WorkerHeap &operator=(const WorkerHeap &) = delete;

private:
    void *start_ = nullptr;
};

} // namespace arcvane::cli

#endif

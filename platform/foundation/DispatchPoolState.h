#pragma once
// What the dispatch queues' shared worker pool holds: its threads and how many
// of them wait for work. The pool keeps its workers for the life of the
// process and grows sooner on a busy machine, so a check that an export's
// threads ended tells these apart from threads that should have gone.

struct DispatchPoolState {
    int workers = 0;
    int idle = 0;
};
DispatchPoolState dispatch_pool_state();

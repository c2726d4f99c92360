#include "platform/large_stack.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <exception>

#include "platform/temp_cleanup.h"

namespace platform {

namespace {

struct stack_work {
  const std::function<void()>* work;
  std::exception_ptr thrown;
  const sigset_t* mask;  // the signal mask the work runs with
};

void* s_run(void* argument) {
  auto* job = static_cast<stack_work*>(argument);
  ::pthread_sigmask(SIG_SETMASK, job->mask, nullptr);
  try {
    (*job->work)();
  } catch (...) {
    job->thrown = std::current_exception();
  }
  return nullptr;
}

}  // namespace

bool run_on_large_stack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    errno = error;
    return false;
  }
  // The waiting thread holds the stop signals back from before the work
  // starts until it has ended, so a stop is taken by the thread doing the
  // work, between the steps in which it changes its outputs (a waiting
  // thread that took it would undo the outputs while the work moves them).
  // The work thread starts with them held as well and lets them through
  // itself.
  StopSignalsBlocked waiting;
  stack_work job{&work, nullptr, &waiting.before()};
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, bytes);
  if (error == 0) error = pthread_create(&thread, &attributes, s_run, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    errno = error;
    return false;
  }
  pthread_join(thread, nullptr);
  if (job.thrown) std::rethrow_exception(job.thrown);
  return true;
}

}  // namespace platform

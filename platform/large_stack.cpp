#include "platform/large_stack.h"

#include <pthread.h>

#include <cerrno>
#include <exception>

namespace platform {

namespace {

struct stack_work {
  const std::function<void()>* work;
  std::exception_ptr thrown;
};

void* s_run(void* argument) {
  auto* job = static_cast<stack_work*>(argument);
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
  stack_work job{&work, nullptr};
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

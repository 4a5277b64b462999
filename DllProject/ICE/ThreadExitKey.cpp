#include "ThreadExitKey.h"

namespace tindle {

ThreadExitKey::ThreadExitKey(Hook hook) : m_created(pthread_key_create(&m_key, hook) == 0) {}

ThreadExitKey::~ThreadExitKey() {
    if (m_created) {
        pthread_key_delete(m_key);
    }
}

void ThreadExitKey::Arm(void* context) {
    if (m_created && pthread_getspecific(m_key) != context) {
        pthread_setspecific(m_key, context);
    }
}

} // namespace tindle

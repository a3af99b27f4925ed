/*
 * Builds a libseccomp filter in which m_result carries the first error: once set, later rules are
 * skipped and load() reports it, so callers need to check only there.
 */
#include "engine/process/call_filter.h"

#include <cstring>
#include <vector>

CallFilter::CallFilter(std::uint32_t otherwise)
    : m_filter(seccomp_init(otherwise))
    , m_otherwise(otherwise)
{
    if (!m_filter) {
        m_result = -ENOMEM;
        return;
    }
    // Loading then sets no_new_privs, without which the kernel refuses a filter from an
    // unprivileged process.
    m_result = seccomp_attr_set(m_filter, SCMP_FLTATR_CTL_NNP, 1);
    // Every thread alike, should any exist by now.
    if (m_result == 0)
        m_result = seccomp_attr_set(m_filter, SCMP_FLTATR_CTL_TSYNC, 1);
}

CallFilter::~CallFilter()
{
    if (m_filter)
        seccomp_release(m_filter);
}

void CallFilter::allow(int call, std::initializer_list<scmp_arg_cmp> when)
{
    add(SCMP_ACT_ALLOW, call, when);
}

void CallFilter::refuse(int call, int error, std::initializer_list<scmp_arg_cmp> when)
{
    // The call does not run; its caller sees it fail with `error` as errno.
    add(SCMP_ACT_ERRNO(std::uint32_t(error)), call, when);
}

void CallFilter::add(std::uint32_t action, int call, std::initializer_list<scmp_arg_cmp> when)
{
    // libseccomp takes no rule that says what the filter says anyway.
    if (m_result != 0 || action == m_otherwise)
        return;
    const std::vector<scmp_arg_cmp> conditions(when);
    // All conditions must hold for the rule to match; with none, it matches every use of the call.
    m_result = seccomp_rule_add_array(m_filter, action, call, unsigned(conditions.size()),
                                      conditions.empty() ? nullptr : conditions.data());
}

std::string CallFilter::load()
{
    if (m_result == 0)
        m_result = seccomp_load(m_filter);
    // libseccomp returns negative errno values, hence the sign change.
    return m_result == 0 ? std::string() : std::string("seccomp: ") + std::strerror(-m_result);
}

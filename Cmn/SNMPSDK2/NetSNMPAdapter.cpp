#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmpusm.h>

#include <cstdlib>
#include <cstring>

#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"

namespace VeltrixFramework::SNMPSDK2 {

namespace {

using Common::VScopedLock;

// Both are read and written only under VSNMPGlobalLock.
bool g_started = false;
// The handler that swallows the library's log lines. Net-SNMP writes a line to standard error
// whenever no handler is enabled, so switching its outputs off is not enough: one enabled
// handler that discards must stay registered while the library runs.
netsnmp_log_handler* g_discardHandler = nullptr;

// The library's name for the application; empty, so no application configuration is looked up.
const char kApplicationName[] = "";

void InstallDiscardHandler()
{
    if (g_discardHandler == nullptr) {
        g_discardHandler = netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    } else {
        netsnmp_enable_this_loghandler(g_discardHandler);
    }
}

// The library frees its handlers when it shuts down; forget ours then, and drop it ourselves
// if it survived.
void ForgetDiscardHandler()
{
    if (g_discardHandler == nullptr) {
        return;
    }
    for (netsnmp_log_handler* handler = get_logh_head(); handler != nullptr; handler = handler->next) {
        if (handler == g_discardHandler) {
            netsnmp_remove_loghandler(g_discardHandler);
            break;
        }
    }
    g_discardHandler = nullptr;
}

// One USM user without name, authentication or privacy. The name texts are empty rather than
// missing because the library's user list compares names with strcmp.
void AddEmptyUsmUser()
{
    struct usmUser* user = usm_create_user();
    if (user == nullptr) {
        return;
    }
    user->name = strdup("");
    user->secName = strdup("");
    if (user->name == nullptr || user->secName == nullptr) {
        usm_free_user(user);
        return;
    }
    usm_add_user(user);
}

} // namespace

bool InitNetSNMP()
{
    VScopedLock lock(VSNMPGlobalLock);
    if (g_started) {
        return true;
    }
    // Sockets need no start-up call on this platform.

    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);

    // Lines logged while the library starts (MIB loading, for one) are discarded as well.
    snmp_disable_log();
    InstallDiscardHandler();

    init_snmp(kApplicationName);

    // Every output of the library's own logging off: system log, file, standard error,
    // callback; then the discarding handler on again.
    snmp_disable_syslog();
    snmp_disable_filelog();
    snmp_disable_stderrlog();
    snmp_disable_calllog();
    snmp_disable_log();
    InstallDiscardHandler();

    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_QUICK_PRINT, 1);

    AddEmptyUsmUser();

    g_started = true;
    return true;
}

void ShutdownNetSNMP()
{
    VScopedLock lock(VSNMPGlobalLock);
    if (!g_started) {
        return;
    }
    snmp_close_sessions();
    snmp_shutdown(kApplicationName);
    ForgetDiscardHandler();
    g_started = false;
}

bool IsNetSNMPStarted()
{
    VScopedLock lock(VSNMPGlobalLock);
    return g_started;
}

std::uint8_t ToASNType(VSNMPVariableType type) noexcept
{
    switch (type) {
    case VSNMPVariableType::NoSuchObject: return SNMP_NOSUCHOBJECT;
    case VSNMPVariableType::NoSuchInstance: return SNMP_NOSUCHINSTANCE;
    case VSNMPVariableType::EndOfMibView: return SNMP_ENDOFMIBVIEW;
    case VSNMPVariableType::Integer: return ASN_INTEGER;
    case VSNMPVariableType::Gauge32: return ASN_GAUGE;
    case VSNMPVariableType::Counter32: return ASN_COUNTER;
    case VSNMPVariableType::Counter64: return ASN_COUNTER64;
    case VSNMPVariableType::OctetString: return ASN_OCTET_STR;
    case VSNMPVariableType::BitString: return ASN_BIT_STR;
    case VSNMPVariableType::ObjectIdentifier: return ASN_OBJECT_ID;
    case VSNMPVariableType::IpAddress: return ASN_IPADDRESS;
    case VSNMPVariableType::TimeTicks: return ASN_TIMETICKS;
    default: return ASN_NULL;
    }
}

int ToNetSNMPCommand(VSNMPCommand command) noexcept
{
    switch (command) {
    case VSNMPCommand::Get: return SNMP_MSG_GET;
    case VSNMPCommand::GetNext: return SNMP_MSG_GETNEXT;
    case VSNMPCommand::Response: return SNMP_MSG_RESPONSE;
    case VSNMPCommand::Set: return SNMP_MSG_SET;
    case VSNMPCommand::GetBulk: return SNMP_MSG_GETBULK;
    default: return 0;
    }
}

int ToNetSNMPSecurityLevel(std::int32_t level) noexcept
{
    switch (level) {
    case 0: return SNMP_SEC_LEVEL_NOAUTH;
    case 1: return SNMP_SEC_LEVEL_AUTHNOPRIV;
    case 2: return SNMP_SEC_LEVEL_AUTHPRIV;
    default: return 0;
    }
}

VSNMPResult ToSNMPResult(int netSnmpError) noexcept
{
    switch (netSnmpError) {
    case SNMPERR_SUCCESS:
        return VSNMPResult::SUCCESS;

    case SNMPERR_BAD_PARSE:
    case SNMPERR_ASN_PARSE_ERR:
    case SNMPERR_USM_PARSEERROR:
    case SNMPERR_PROTOCOL:
        return VSNMPResult::PROTOCOL_ERROR;

    case SNMPERR_UNKNOWN_SEC_MODEL:
    case SNMPERR_INVALID_MSG:
    case SNMPERR_UNKNOWN_ENG_ID:
    case SNMPERR_UNKNOWN_USER_NAME:
    case SNMPERR_UNSUPPORTED_SEC_LEVEL:
    case SNMPERR_AUTHENTICATION_FAILURE:
    case SNMPERR_NOT_IN_TIME_WINDOW:
    case SNMPERR_DECRYPTION_ERR:
    case SNMPERR_SC_NOT_CONFIGURED:
    case SNMPERR_UNKNOWN_REPORT:
    case SNMPERR_USM_GENERICERROR:
    case SNMPERR_USM_UNKNOWNSECURITYNAME:
    case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
    case SNMPERR_USM_ENCRYPTIONERROR:
    case SNMPERR_USM_AUTHENTICATIONFAILURE:
    case SNMPERR_USM_UNKNOWNENGINEID:
    case SNMPERR_USM_NOTINTIMEWINDOW:
    case SNMPERR_USM_DECRYPTIONERROR:
    case SNMPERR_KRB5:
        return VSNMPResult::SECURITY_ERROR;

    case SNMPERR_TOO_LONG:
    case SNMPERR_V2_IN_V1:
    case SNMPERR_V1_IN_V2:
    case SNMPERR_BAD_REPEATERS:
    case SNMPERR_BAD_REPETITIONS:
    case SNMPERR_BAD_ASN1_BUILD:
    case SNMPERR_NO_VARS:
        return VSNMPResult::BAD_PDU;

    case SNMPERR_TIMEOUT:
        return VSNMPResult::TIMEOUT;

    case SNMPERR_BAD_SENDTO:
        return VSNMPResult::IO_ERROR;

    case SNMPERR_BAD_ADDRESS:
        return VSNMPResult::ADDRESS_ERROR;

    default:
        return VSNMPResult::UNKNOWN;
    }
}

int GetSessionErrno(void* sessionHandle)
{
    if (sessionHandle == nullptr) {
        return 0;
    }
    VScopedLock lock(VSNMPGlobalLock);
    netsnmp_session* session = snmp_sess_session(sessionHandle);
    return session != nullptr ? session->s_snmp_errno : 0;
}

std::string GetNetSNMPErrorString(int netSnmpError)
{
    // The library formats texts of unknown numbers into a static buffer.
    VScopedLock lock(VSNMPGlobalLock);
    const char* text = snmp_api_errstring(netSnmpError);
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace VeltrixFramework::SNMPSDK2

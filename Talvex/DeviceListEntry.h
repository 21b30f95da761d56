#pragma once
// One result row: a device that a search or look-up found. Its fields are named after the
// elements of the "device" element they become; lookupname and infoComplete stay inside the
// search engine.

#include <string>

struct DeviceListEntry {
    std::u16string devicename; // both "devicename" and "hostname"
    std::u16string modelname;
    std::u16string location;
    std::u16string ipaddress; // a USB row's port name
    std::u16string status;
    std::u16string macaddress;
    std::u16string deviceid; // IEEE 1284 device identifier
    std::u16string ext;      // extended device identifier
    std::u16string ipv6address;
    std::u16string systemdescription;
    std::u16string serialnumber;
    std::u16string iotype; // "Network" or "Local"
    std::u16string listedprintername;
    std::u16string drivername;
    std::u16string printername;
    std::u16string lookupname; // the model name a local look-up finds the row by
    std::u16string devicepath;
    std::u16string scannerport;
    std::u16string port;
    int mode = 0;
    std::u16string vid;
    std::u16string pid;
    std::u16string iodetail;
    std::u16string vendor;
    std::u16string productname;
    bool infoComplete = false; // the additional-information thread has finished with the row
    bool isFax = false;
    bool isScan = false;
    std::u16string systemdevicename;
    std::u16string firmwareversion;
};

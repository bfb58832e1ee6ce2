// pbxlink for .NET and Mono: DriverHost, CommandRecord, the date-time and span
// values, every callback (cdecl) and Run, as the C header pbxlink.h declares
// them. IntPtr fields make the records right for 32-bit and 64-bit processes
// alike; the process must be of the DLL's width (x86 or x64, not AnyCPU).
using System;
using System.Runtime.InteropServices;

namespace PbxLink
{
    // Days since 30 December 1899 (DateTime.FromOADate), then a status, 0 meaning valid.
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct PbxDateTime
    {
        public double Days;
        public int Status;
    }

    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct PbxSpan
    {
        public double Days;
        public int Status;
    }

    // The run's one command record, owned by Run. Text fields point to
    // zero-terminated Windows-1250 texts that the host allocates (for example
    // with Marshal.StringToHGlobalAnsi) and keeps until it next changes the
    // field or Run returns. The Host* fields are the host's own.
    [StructLayout(LayoutKind.Sequential)]
    public struct CommandRecord
    {
        public int Pending;
        public int HostWord4;
        public IntPtr CommandCode;   // "63" class, "64" wake-up set, "65" wake-up cancel
        public IntPtr Extension;
        public IntPtr HostText16;
        public int HostBytes20;      // 8 bytes of the host's, kept at 4-byte alignment
        public int HostBytes24;
        public IntPtr ClassCode;
        public IntPtr HostText32;
        public PbxDateTime HostDateTime36;
        public PbxDateTime WakeUpTime; // only its hour and minute are sent
        public int AttemptCount;
        public int HostWord64;
        public PbxDateTime LastAttemptTime;
        public int HostWord80;
        public IntPtr HostText84;
    }

    // Link callbacks return 0 when done, -99 to stop the run, anything else for
    // a failure. Pointers the driver passes are valid only during the call.
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int GetExchangeTypeCallback(IntPtr context, IntPtr buffer, int size);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int GetNextCommandCallback(IntPtr context, IntPtr record);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int CommandRetryCallback(IntPtr context, IntPtr record);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int CommandDoneCallback(IntPtr context, IntPtr record);
    // Note the order: the code comes before the record.
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int CommandErrorCallback(IntPtr context, IntPtr code, IntPtr record);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int ReadByteCallback(IntPtr context, IntPtr oneByte);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int WriteBytesCallback(IntPtr context, IntPtr bytes, int count);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int ShouldStopCallback(IntPtr context);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int ReportCallCallback(IntPtr context, int kind, IntPtr receiveTime, IntPtr callStart,
                                           IntPtr callDuration, IntPtr callingExtension, int pulses, int zero1,
                                           int zero2, IntPtr dialledNumber);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int ReportWakeUpCallback(IntPtr context, IntPtr code, IntPtr wakeUpDate, IntPtr receiveTime,
                                             IntPtr wakeUpExtension, IntPtr wakeUpDateTime, IntPtr wakeUpStatus);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int LogMessageCallback(IntPtr context, IntPtr time, IntPtr text);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate int SetLinkStateCallback(IntPtr context, int state);

    // 34 pointer-sized words, then the two settings. The callbacks are
    // function pointers (Marshal.GetFunctionPointerForDelegate); keep the
    // delegates referenced until Run returns, or the collector frees them.
    [StructLayout(LayoutKind.Sequential)]
    public struct DriverHost
    {
        public IntPtr Context;            // word 0
        public IntPtr Reserved1, Reserved2;
        public IntPtr GetExchangeType;    // word 3
        public IntPtr Reserved4, Reserved5, Reserved6, Reserved7, Reserved8, Reserved9, Reserved10;
        public IntPtr GetNextCommand;     // word 11
        public IntPtr CommandRetry;       // word 12
        public IntPtr CommandDone;        // word 13
        public IntPtr CommandError;       // word 14
        public IntPtr Reserved15;
        public IntPtr ReadByte;           // word 16
        public IntPtr WriteBytes;         // word 17
        public IntPtr ShouldStop;         // word 18
        public IntPtr Reserved19;
        public IntPtr ReportCall;         // word 20
        public IntPtr Reserved21;
        public IntPtr ReportWakeUp;       // word 22
        public IntPtr Reserved23, Reserved24, Reserved25, Reserved26;
        public IntPtr LogMessage;         // word 27
        public IntPtr SetLinkState;       // word 28
        public IntPtr Reserved29, Reserved30, Reserved31, Reserved32, Reserved33;
        public int RetryInterval;         // least seconds between attempts of a pending command
        public int TraceEnabled;          // nonzero: PKT_YYYYMMDD.TXT beside the program
    }

    public static class Driver
    {
        public const string Version = "1.0.0";

        // Finds pbxlink.dll on Windows, libpbxlink.so on Linux. Runs the link
        // until the host asks it to stop; always returns 0. Call it on a thread
        // of its own, one Run at a time per loaded library. host points to a
        // DriverHost in unmanaged memory that stays put until Run returns.
        [DllImport("pbxlink", EntryPoint = "Run", CallingConvention = CallingConvention.Cdecl)]
        public static extern int Run(IntPtr host);
    }
}

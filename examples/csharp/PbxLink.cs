// pbxlink for .NET and Mono: DriverHost, CommandRecord, the date-time and span
// values, every callback (cdecl) and Run, as the C header pbxlink.h declares
// them; NativeDriver loads the library by full path, and DriverRun owns a
// DriverHost and its delegates for a whole run. IntPtr fields make the records
// right for 32-bit and 64-bit processes alike; the process must be of the
// DLL's width (x86 or x64, not AnyCPU).
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Threading;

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
    // zero-terminated texts that the host allocates and keeps until it next
    // changes the field or Run returns. Marshal.StringToHGlobalAnsi gives the
    // process's ANSI code page (UTF-8 under Mono on Linux), not Windows-1250:
    // right for the ASCII digits and letters of a command, not for other
    // characters. The Host* fields are the host's own.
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
    // function pointers (Marshal.GetFunctionPointerForDelegate) whose
    // delegates must stay referenced until Run returns, or the collector frees
    // them under the driver: DriverRun keeps them.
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

    // The library, loaded by its full path (never searched for by name), and
    // its one export.
    public sealed class NativeDriver
    {
        public const string Version = "1.0.0";

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int RunFunction(IntPtr host);

        // Runs the link until the host asks it to stop; always returns 0.
        // host points to a DriverHost in unmanaged memory that stays put until
        // Run returns. Use DriverRun rather than calling it yourself.
        public readonly RunFunction Run;

        NativeDriver(RunFunction run) { Run = run; }

        static bool OnWindows { get { return Environment.OSVersion.Platform == PlatformID.Win32NT; } }

        // pbxlink.dll on Windows, libpbxlink.so.1 elsewhere, beside the program.
        public static string BesideProgram()
        {
            return Path.Combine(AppDomain.CurrentDomain.BaseDirectory, OnWindows ? "pbxlink.dll" : "libpbxlink.so.1");
        }

        // The library stays loaded for the life of the process.
        public static NativeDriver Load(string fullPath)
        {
            if (!Path.IsPathRooted(fullPath)) throw new ArgumentException("not a full path: " + fullPath);
            IntPtr library, run;
            if (OnWindows)
            {
                library = LoadLibraryW(fullPath);
                if (library == IntPtr.Zero)
                    throw new DllNotFoundException(fullPath + ": error " + Marshal.GetLastWin32Error());
                run = GetProcAddress(library, "Run");
            }
            else
            {
                library = dlopen(fullPath, RtldNow);
                if (library == IntPtr.Zero) throw new DllNotFoundException(fullPath + ": " + DlError());
                run = dlsym(library, "Run");
            }
            if (run == IntPtr.Zero) throw new EntryPointNotFoundException(fullPath + " has no Run");
            return new NativeDriver((RunFunction)Marshal.GetDelegateForFunctionPointer(run, typeof(RunFunction)));
        }

        static string DlError()
        {
            IntPtr text = dlerror();
            return text == IntPtr.Zero ? "unknown error" : Marshal.PtrToStringAnsi(text);
        }

        const int RtldNow = 2;

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
        static extern IntPtr LoadLibraryW(string path);
        [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true)]
        static extern IntPtr GetProcAddress(IntPtr library, string name);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlopen(string path, int flags);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlsym(IntPtr library, string name);
        [DllImport("libdl.so.2")]
        static extern IntPtr dlerror();
    }

    // The host's callbacks without the context, which DriverRun supplies.
    // Pointers are the driver's and valid only during the call.
    public interface IDriverCallbacks
    {
        void GetExchangeType(IntPtr buffer, int size);
        int GetNextCommand(IntPtr record);
        void CommandRetry(IntPtr record);
        void CommandDone(IntPtr record);
        void CommandError(IntPtr code, IntPtr record);
        int ReadByte(IntPtr oneByte);
        int WriteBytes(IntPtr bytes, int count);
        bool ShouldStop();
        int ReportCall(int kind, IntPtr receiveTime, IntPtr callStart, IntPtr callDuration, IntPtr callingExtension,
                       int pulses, IntPtr dialledNumber);
        int ReportWakeUp(IntPtr code, IntPtr wakeUpDate, IntPtr receiveTime, IntPtr wakeUpExtension,
                         IntPtr wakeUpDateTime, IntPtr wakeUpStatus);
        void LogMessage(IntPtr time, IntPtr text);
        void SetLinkState(int state);
    }

    // One run of the driver: owns the DriverHost (in unmanaged memory, so it
    // never moves) and every delegate in it for as long as the run lasts, and
    // lets no exception cross into the driver. An exception in a callback is
    // kept in Fault, the callback answers as a failure, and the run ends.
    public sealed class DriverRun : IDisposable
    {
        readonly NativeDriver driver;
        readonly IDriverCallbacks callbacks;
        IntPtr hostMemory;
        volatile bool stopAsked;
        Exception fault;

        // Fields, not locals: the delegates live as long as this object, and
        // Run keeps this object alive until the driver returns.
        readonly GetExchangeTypeCallback getExchangeType;
        readonly GetNextCommandCallback getNextCommand;
        readonly CommandRetryCallback commandRetry;
        readonly CommandDoneCallback commandDone;
        readonly CommandErrorCallback commandError;
        readonly ReadByteCallback readByte;
        readonly WriteBytesCallback writeBytes;
        readonly ShouldStopCallback shouldStop;
        readonly ReportCallCallback reportCall;
        readonly ReportWakeUpCallback reportWakeUp;
        readonly LogMessageCallback logMessage;
        readonly SetLinkStateCallback setLinkState;

        public DriverRun(NativeDriver driver, IDriverCallbacks callbacks, int retryInterval, bool traceEnabled)
        {
            this.driver = driver;
            this.callbacks = callbacks;
            getExchangeType = OnGetExchangeType;
            getNextCommand = OnGetNextCommand;
            commandRetry = OnCommandRetry;
            commandDone = OnCommandDone;
            commandError = OnCommandError;
            readByte = OnReadByte;
            writeBytes = OnWriteBytes;
            shouldStop = OnShouldStop;
            reportCall = OnReportCall;
            reportWakeUp = OnReportWakeUp;
            logMessage = OnLogMessage;
            setLinkState = OnSetLinkState;

            var host = new DriverHost(); // the reserved words are zero
            host.GetExchangeType = Marshal.GetFunctionPointerForDelegate(getExchangeType);
            host.GetNextCommand = Marshal.GetFunctionPointerForDelegate(getNextCommand);
            host.CommandRetry = Marshal.GetFunctionPointerForDelegate(commandRetry);
            host.CommandDone = Marshal.GetFunctionPointerForDelegate(commandDone);
            host.CommandError = Marshal.GetFunctionPointerForDelegate(commandError);
            host.ReadByte = Marshal.GetFunctionPointerForDelegate(readByte);
            host.WriteBytes = Marshal.GetFunctionPointerForDelegate(writeBytes);
            host.ShouldStop = Marshal.GetFunctionPointerForDelegate(shouldStop);
            host.ReportCall = Marshal.GetFunctionPointerForDelegate(reportCall);
            host.ReportWakeUp = Marshal.GetFunctionPointerForDelegate(reportWakeUp);
            host.LogMessage = Marshal.GetFunctionPointerForDelegate(logMessage);
            host.SetLinkState = Marshal.GetFunctionPointerForDelegate(setLinkState);
            host.RetryInterval = retryInterval;
            host.TraceEnabled = traceEnabled ? 1 : 0;
            hostMemory = Marshal.AllocHGlobal(Marshal.SizeOf(typeof(DriverHost)));
            Marshal.StructureToPtr(host, hostMemory, false);
        }

        // The first exception a callback threw, or null.
        public Exception Fault { get { return Volatile.Read(ref fault); } }

        // From any thread: the driver ends the run at its next ShouldStop.
        // Wake a ReadByte that waits (close or shut down its socket) as well.
        public void Stop() { stopAsked = true; }

        // Blocks until the run ends; call it on a thread of its own (Start).
        public void Run()
        {
            if (hostMemory == IntPtr.Zero) throw new ObjectDisposedException("DriverRun");
            driver.Run(hostMemory);
            GC.KeepAlive(this);
        }

        public Thread Start()
        {
            var thread = new Thread(Run);
            thread.Name = "pbxlink";
            thread.Start();
            return thread;
        }

        // Only once Run has returned.
        public void Dispose()
        {
            if (hostMemory == IntPtr.Zero) return;
            Marshal.FreeHGlobal(hostMemory);
            hostMemory = IntPtr.Zero;
        }

        void Failed(Exception e) { Interlocked.CompareExchange(ref fault, e, null); }

        int OnGetExchangeType(IntPtr context, IntPtr buffer, int size)
        {
            try { callbacks.GetExchangeType(buffer, size); } catch (Exception e) { Failed(e); }
            return 0;
        }

        int OnGetNextCommand(IntPtr context, IntPtr record)
        {
            try { return callbacks.GetNextCommand(record); } catch (Exception e) { Failed(e); return -1; }
        }

        int OnCommandRetry(IntPtr context, IntPtr record)
        {
            try { callbacks.CommandRetry(record); } catch (Exception e) { Failed(e); }
            return 0;
        }

        int OnCommandDone(IntPtr context, IntPtr record)
        {
            try { callbacks.CommandDone(record); } catch (Exception e) { Failed(e); }
            return 0;
        }

        int OnCommandError(IntPtr context, IntPtr code, IntPtr record)
        {
            try { callbacks.CommandError(code, record); } catch (Exception e) { Failed(e); }
            return 0;
        }

        int OnReadByte(IntPtr context, IntPtr oneByte)
        {
            try { return callbacks.ReadByte(oneByte); } catch (Exception e) { Failed(e); return 1; }
        }

        int OnWriteBytes(IntPtr context, IntPtr bytes, int count)
        {
            try { return callbacks.WriteBytes(bytes, count); } catch (Exception e) { Failed(e); return 1; }
        }

        int OnShouldStop(IntPtr context)
        {
            if (stopAsked || Fault != null) return 1;
            try { return callbacks.ShouldStop() ? 1 : 0; } catch (Exception e) { Failed(e); return 1; }
        }

        int OnReportCall(IntPtr context, int kind, IntPtr receiveTime, IntPtr callStart, IntPtr callDuration,
                         IntPtr callingExtension, int pulses, int zero1, int zero2, IntPtr dialledNumber)
        {
            try
            {
                return callbacks.ReportCall(kind, receiveTime, callStart, callDuration, callingExtension, pulses,
                                            dialledNumber);
            }
            catch (Exception e) { Failed(e); return 1; }
        }

        int OnReportWakeUp(IntPtr context, IntPtr code, IntPtr wakeUpDate, IntPtr receiveTime,
                           IntPtr wakeUpExtension, IntPtr wakeUpDateTime, IntPtr wakeUpStatus)
        {
            try
            {
                return callbacks.ReportWakeUp(code, wakeUpDate, receiveTime, wakeUpExtension, wakeUpDateTime,
                                              wakeUpStatus);
            }
            catch (Exception e) { Failed(e); return 1; }
        }

        int OnLogMessage(IntPtr context, IntPtr time, IntPtr text)
        {
            try { callbacks.LogMessage(time, text); } catch (Exception e) { Failed(e); }
            return 0;
        }

        int OnSetLinkState(IntPtr context, int state)
        {
            try { callbacks.SetLinkState(state); } catch (Exception e) { Failed(e); }
            return 0;
        }
    }
}

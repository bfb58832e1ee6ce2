// A small host in C#: loads the driver by full path, runs it on a thread of
// its own, links it to pbxlink-sim --tcp, places a wake-up order and a class
// change, and stores every call record and wake-up report in a CSV file,
// flushed to the disk before the report's ACK goes out: the ACK is held back
// until the report is stored, so a crash, an exception or a failed store
// loses nothing (the exchange sends the report again). Once it has stored the
// calls it waits for, or after a minute, the main thread asks for the stop,
// and the run ends without a fault line.
//
//   mono demo.exe [MODE] [--store FILE] [--refuse N] [--crash-at N] PORT [CALLS [LIBRARY]]
//   mono demo.exe layout       print the records' sizes and offsets
//
//   MODE collect: garbage collected inside the callbacks; throw: the first
//   store throws, which must leave that report unacknowledged
//   --store FILE  where the reports go (default store.csv), its first line
//                 naming the columns as pbxlink-sim check-store reads them
//   --refuse N    the Nth report fails to store: not acknowledged, the run ends
//   --crash-at N  the process dies inside the callback of the Nth report
//   LIBRARY       the driver beside demo.exe by default
//
// Build: mcs -out:demo.exe PbxLink.cs Demo.cs
using System;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Net.Sockets;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using PbxLink;

// What was read since the driver last wrote: enough to tell the ACK of a call
// record ("00") or a wake-up report ("40", "41", "42") from the others.
sealed class AckHold
{
    bool framed;            // an STX was read
    readonly byte[] code = new byte[2];
    int codeLength;
    public bool Held;       // the ACK is held back, not yet written
    public int StopChecks;  // ShouldStop calls since it was held

    public void WatchRead(byte b)
    {
        if (!framed)
        {
            if (b == 0x02) { framed = true; codeLength = 0; }
        }
        else if (codeLength < 2)
        {
            code[codeLength++] = b;
        }
    }

    // Called for every write; it ends what was read before it.
    public bool IsReportAck(byte[] bytes)
    {
        bool report = bytes.Length == 1 && bytes[0] == 0x06 && framed && codeLength == 2 &&
                      (code[0] == '0' ? code[1] == '0' : code[0] == '4' && code[1] >= '0' && code[1] <= '2');
        framed = false;
        return report;
    }
}

sealed class DemoHost : IDriverCallbacks
{
    readonly Socket link;
    readonly FileStream store;
    readonly int callsWanted;
    readonly bool collect;
    bool throwInStore;
    readonly int refuseAt, crashAt;
    int reports;
    int calls, wakeUpReports, commandsPlaced, commandsFinished;
    volatile bool linkLost, stopping;
    bool storeFailed;
    readonly AckHold ack = new AckHold();
    static Encoding win1250;
    // The record's texts: allocated once, valid for the whole run.
    static readonly IntPtr[] texts = { Text("64"), Text("101"), Text("63"), Text("102"), Text("1") };
    static readonly byte[] ackByte = { 0x06 };
    readonly byte[] one = new byte[1];

    public DemoHost(Socket link, FileStream store, int callsWanted, string mode, int refuseAt, int crashAt)
    {
        this.link = link;
        this.store = store;
        this.callsWanted = callsWanted;
        this.refuseAt = refuseAt;
        this.crashAt = crashAt;
        collect = mode == "collect";
        throwInStore = mode == "throw";
        try { win1250 = Encoding.GetEncoding(1250); } catch (Exception) { win1250 = null; }
    }

    public int Calls { get { return Volatile.Read(ref calls); } }
    public int WakeUpReports { get { return Volatile.Read(ref wakeUpReports); } }
    public int CommandsFinished { get { return Volatile.Read(ref commandsFinished); } }
    public bool LinkLost { get { return linkLost; } }
    public bool StoreFailed { get { return storeFailed; } }
    // Read by the main thread too.
    public bool Finished { get { return Calls >= callsWanted && WakeUpReports >= 1 && CommandsFinished >= 2; } }

    // From the main thread: ReadByte and WriteBytes answer -99 from now on,
    // so the run ends without a fault line.
    public void Stop() { stopping = true; }

    // The report could not be stored, or the run ended first: the exchange
    // never hears of it and sends the report again.
    public void DropAck() { ack.Held = false; }

    // As with any lone ACK, a failed write is for the next exchange of bytes to find.
    void ReleaseAck()
    {
        if (!ack.Held) return;
        ack.Held = false;
        Send(ackByte);
    }

    int Send(byte[] bytes)
    {
        try
        {
            link.Send(bytes);
            return 0;
        }
        catch (Exception) // a socket shut down by another thread is an ObjectDisposedException
        {
            linkLost = true;
            return 1;
        }
    }

    // The texts are ASCII, the same in every code page.
    static IntPtr Text(string s) { return Marshal.StringToHGlobalAnsi(s); }

    public static void FreeTexts()
    {
        foreach (IntPtr text in texts) Marshal.FreeHGlobal(text);
    }

    // Windows-1250 when the runtime has it (.NET Framework; .NET Core after
    // CodePagesEncodingProvider is registered; Mono with its I18N assemblies).
    static string FromDriver(IntPtr text)
    {
        if (text == IntPtr.Zero) return "";
        int length = 0;
        while (Marshal.ReadByte(text, length) != 0) ++length;
        byte[] bytes = new byte[length];
        Marshal.Copy(text, bytes, 0, length);
        if (win1250 != null) return win1250.GetString(bytes);
        var plain = new StringBuilder();
        foreach (byte b in bytes) plain.Append(b < 0x80 ? (char)b : '?');
        return plain.ToString();
    }

    // A date-time to the second (or to the minute), empty when the driver
    // marked it invalid.
    static string DateText(IntPtr value, string format)
    {
        var at = (PbxDateTime)Marshal.PtrToStructure(value, typeof(PbxDateTime));
        if (at.Status != 0) return "";
        return DateTime.FromOADate(Math.Round(at.Days * 86400) / 86400).ToString(format, CultureInfo.InvariantCulture);
    }

    static string Csv(params string[] fields)
    {
        var line = new StringBuilder();
        foreach (string f in fields)
            line.Append(line.Length == 0 ? "" : ",").Append('"').Append(f.Replace("\"", "\"\"")).Append('"');
        return line.Append('\n').ToString();
    }

    // A test's crash: the process ends at once, nothing flushed, nothing acknowledged.
    void CrashIfAsked()
    {
        if (crashAt == 0 || reports != crashAt) return;
        Console.WriteLine("crash at report {0}", reports);
        Process.GetCurrentProcess().Kill();
    }

    // The line on the disk (Flush(true) goes past the system's cache), then
    // the ACK; never 0 unstored. A store that throws is a store that failed.
    int StoreReport(string line)
    {
        try
        {
            if (throwInStore)
            {
                throwInStore = false;
                throw new IOException("thrown in the store, as a test");
            }
            if (reports == refuseAt) throw new IOException("refused, as on a full disk");
            byte[] bytes = Encoding.UTF8.GetBytes(line);
            store.Write(bytes, 0, bytes.Length);
            store.Flush(true);
        }
        catch (Exception e)
        {
            DropAck();
            storeFailed = true;
            Console.Error.Write("NOT STORED ({0}): {1}", e.Message, line);
            return 1;
        }
        ReleaseAck();
        return 0;
    }

    // Shows that DriverRun keeps its delegates: every later callback comes
    // through them after a full collection.
    void Collect()
    {
        if (!collect) return;
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
    }

    static CommandRecord Record(IntPtr address)
    {
        return (CommandRecord)Marshal.PtrToStructure(address, typeof(CommandRecord));
    }

    public void GetExchangeType(IntPtr buffer, int size)
    {
        byte[] name = Encoding.ASCII.GetBytes("HOTELCIL\0");
        Marshal.Copy(name, 0, buffer, Math.Min(name.Length, size));
    }

    public int GetNextCommand(IntPtr recordAddress)
    {
        ReleaseAck();
        var record = Record(recordAddress);
        if (record.Pending != 0) return 0; // placed again as it stands: a repeat
        if (commandsPlaced == 0)
        {
            record.CommandCode = texts[0];
            record.Extension = texts[1];
            record.WakeUpTime.Days = new TimeSpan(7, 30, 0).TotalDays; // only hour and minute are sent
            record.WakeUpTime.Status = 0;
        }
        else if (commandsPlaced == 1)
        {
            record.CommandCode = texts[2];
            record.Extension = texts[3];
            record.ClassCode = texts[4];
        }
        else
        {
            return -1; // nothing now; never 0 without a command placed
        }
        ++commandsPlaced;
        record.AttemptCount = 0;
        record.Pending = 1;
        Marshal.StructureToPtr(record, recordAddress, false);
        return 0;
    }

    public void CommandRetry(IntPtr record)
    {
        var r = Record(record);
        Console.WriteLine("retry {0} {1}", FromDriver(r.CommandCode), FromDriver(r.Extension));
    }

    public void CommandDone(IntPtr record)
    {
        var r = Record(record);
        Interlocked.Increment(ref commandsFinished);
        Console.WriteLine("done {0} {1}", FromDriver(r.CommandCode), FromDriver(r.Extension));
    }

    public void CommandError(IntPtr code, IntPtr record)
    {
        var r = Record(record);
        Console.WriteLine("error {0} {1} {2}", FromDriver(code), FromDriver(r.CommandCode), FromDriver(r.Extension));
    }

    // A hang-up is a failure, not a stop: ShouldStop then ends the run, and a
    // real host connects again and calls Run anew. Any other exception is
    // DriverRun's to catch.
    public int ReadByte(IntPtr oneByte)
    {
        ReleaseAck();
        if (stopping) return -99; // the host's own stop: no fault line
        try
        {
            if (link.Receive(one, 0, 1, SocketFlags.None) == 0)
            {
                linkLost = true;
                return 1;
            }
            ack.WatchRead(one[0]);
            Marshal.WriteByte(oneByte, one[0]);
            return 0;
        }
        catch (SocketException e)
        {
            if (e.SocketErrorCode != SocketError.TimedOut && e.SocketErrorCode != SocketError.WouldBlock)
                linkLost = true;
            return 1; // no byte
        }
    }

    public int WriteBytes(IntPtr bytes, int count)
    {
        var buffer = new byte[count];
        Marshal.Copy(bytes, buffer, 0, count);
        ReleaseAck();
        if (ack.IsReportAck(buffer))
        {
            ack.Held = true;
            ack.StopChecks = 0;
            return 0;
        }
        // Once stopping, -99: a poll that can no longer go out is then no
        // fault. Not for the held ACK above: the driver hands its report over anyway.
        if (stopping) return -99;
        return Send(buffer);
    }

    public bool ShouldStop()
    {
        Collect();
        // The first check after the ACK is the poll's own, before the report
        // is handed over; the next one comes after it, also when no report
        // callback came (a call the driver does not charge).
        if (ack.Held && ack.StopChecks++ > 0) ReleaseAck();
        return stopping || linkLost || storeFailed;
    }

    // Copy what you keep: the pointers are valid only during the call.
    public int ReportCall(int kind, IntPtr receiveTime, IntPtr callStart, IntPtr callDuration,
                          IntPtr callingExtension, int pulses, IntPtr dialledNumber)
    {
        ++reports;
        CrashIfAsked();
        var duration = (PbxSpan)Marshal.PtrToStructure(callDuration, typeof(PbxSpan));
        double seconds = Math.Round(duration.Days * 86400);
        string extension = FromDriver(callingExtension), number = FromDriver(dialledNumber);
        string line = Csv("00", extension, number, DateText(callStart, "yyyy-MM-dd HH:mm:ss"),
                          seconds.ToString(CultureInfo.InvariantCulture), pulses.ToString(CultureInfo.InvariantCulture),
                          "", "");
        if (StoreReport(line) != 0) return 1;
        Interlocked.Increment(ref calls);
        Console.WriteLine("call {0} {1} {2} {3}", extension, number, pulses, seconds);
        return 0;
    }

    public int ReportWakeUp(IntPtr code, IntPtr wakeUpDate, IntPtr receiveTime, IntPtr wakeUpExtension,
                            IntPtr wakeUpDateTime, IntPtr wakeUpStatus)
    {
        ++reports;
        CrashIfAsked();
        string line = Csv(FromDriver(code), FromDriver(wakeUpExtension), "", "", "", "",
                          DateText(wakeUpDateTime, "yyyy-MM-dd HH:mm"), FromDriver(wakeUpStatus));
        if (StoreReport(line) != 0) return 1;
        Interlocked.Increment(ref wakeUpReports);
        Console.WriteLine("wake-up {0} {1} {2}", FromDriver(code), FromDriver(wakeUpExtension), FromDriver(wakeUpStatus));
        return 0;
    }

    public void LogMessage(IntPtr time, IntPtr text)
    {
        Collect();
        var at = (PbxDateTime)Marshal.PtrToStructure(time, typeof(PbxDateTime));
        Console.WriteLine("log {0:HH:mm:ss} {1}", DateTime.FromOADate(at.Days), FromDriver(text));
    }

    public void SetLinkState(int state)
    {
        Console.WriteLine(state != 0 ? "link silent" : "link answering");
    }
}

static class Demo
{
    static void Field(Type type, string name, string field)
    {
        Console.WriteLine("{0}.{1} {2}", type == typeof(DriverHost) ? "DriverHost" : type.Name, name,
                          Marshal.OffsetOf(type, field));
    }

    static void PrintLayout()
    {
        string[,] host = { { "context", "Context" }, { "GetExchangeType", "GetExchangeType" },
            { "GetNextCommand", "GetNextCommand" }, { "CommandRetry", "CommandRetry" },
            { "CommandDone", "CommandDone" }, { "CommandError", "CommandError" }, { "ReadByte", "ReadByte" },
            { "WriteBytes", "WriteBytes" }, { "ShouldStop", "ShouldStop" }, { "ReportCall", "ReportCall" },
            { "ReportWakeUp", "ReportWakeUp" }, { "LogMessage", "LogMessage" }, { "SetLinkState", "SetLinkState" },
            { "retryInterval", "RetryInterval" }, { "traceEnabled", "TraceEnabled" } };
        for (int i = 0; i < host.GetLength(0); ++i) Field(typeof(DriverHost), host[i, 0], host[i, 1]);
        Console.WriteLine("DriverHost size {0}", Marshal.SizeOf(typeof(DriverHost)));
        string[,] record = { { "pending", "Pending" }, { "hostWord4", "HostWord4" }, { "commandCode", "CommandCode" },
            { "extension", "Extension" }, { "hostText16", "HostText16" }, { "hostBytes20", "HostBytes20" },
            { "classCode", "ClassCode" }, { "hostText32", "HostText32" }, { "hostDateTime36", "HostDateTime36" },
            { "wakeUpTime", "WakeUpTime" }, { "attemptCount", "AttemptCount" }, { "hostWord64", "HostWord64" },
            { "lastAttemptTime", "LastAttemptTime" }, { "hostWord80", "HostWord80" }, { "hostText84", "HostText84" } };
        for (int i = 0; i < record.GetLength(0); ++i) Field(typeof(CommandRecord), record[i, 0], record[i, 1]);
        Console.WriteLine("CommandRecord size {0}", Marshal.SizeOf(typeof(CommandRecord)));
        Field(typeof(PbxDateTime), "days", "Days");
        Field(typeof(PbxDateTime), "status", "Status");
        Console.WriteLine("PbxDateTime size {0}", Marshal.SizeOf(typeof(PbxDateTime)));
        Field(typeof(PbxSpan), "days", "Days");
        Field(typeof(PbxSpan), "status", "Status");
        Console.WriteLine("PbxSpan size {0}", Marshal.SizeOf(typeof(PbxSpan)));
    }

    static int Main(string[] args)
    {
        if (args.Length >= 1 && args[0] == "layout")
        {
            PrintLayout();
            return 0;
        }
        string mode = args.Length >= 1 && (args[0] == "collect" || args[0] == "throw") ? args[0] : "";
        int at = mode != "" ? 1 : 0, refuseAt = 0, crashAt = 0;
        string storePath = "store.csv";
        for (; at + 1 < args.Length && args[at].StartsWith("--"); at += 2)
        {
            int n;
            bool number = int.TryParse(args[at + 1], NumberStyles.None, CultureInfo.InvariantCulture, out n) && n >= 1;
            if (args[at] == "--store") storePath = args[at + 1];
            else if (args[at] == "--refuse" && number) refuseAt = n;
            else if (args[at] == "--crash-at" && number) crashAt = n;
            else
            {
                Console.Error.WriteLine("{0} {1}: wanted --store FILE, --refuse N or --crash-at N (N from 1)", args[at],
                                        args[at + 1]);
                return 2;
            }
        }
        if (at >= args.Length)
        {
            Console.Error.WriteLine("usage: demo.exe [collect|throw] [--store FILE] [--refuse N] [--crash-at N] " +
                                    "PORT [CALLS [LIBRARY]] | demo.exe layout");
            return 2;
        }
        int callsWanted = args.Length > at + 1 ? int.Parse(args[at + 1]) : 1;
        string library = args.Length > at + 2 ? Path.GetFullPath(args[at + 2]) : NativeDriver.BesideProgram();
        NativeDriver driver;
        try
        {
            driver = NativeDriver.Load(library);
        }
        catch (Exception e)
        {
            Console.Error.WriteLine("cannot load the driver: " + e.Message);
            return 1;
        }
        FileStream store;
        try
        {
            store = new FileStream(storePath, FileMode.Append, FileAccess.Write, FileShare.Read);
            if (store.Length == 0)
            {
                byte[] header = Encoding.ASCII.GetBytes("kind,extension,number,start,duration,pulses,wake_up,status\n");
                store.Write(header, 0, header.Length);
                store.Flush(true);
            }
        }
        catch (Exception e)
        {
            Console.Error.WriteLine("cannot open the store {0}: {1}", storePath, e.Message);
            return 1;
        }

        var link = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp);
        link.Connect("127.0.0.1", int.Parse(args[at]));
        link.ReceiveTimeout = 1000; // how long ReadByte waits for a byte

        var host = new DemoHost(link, store, callsWanted, mode, refuseAt, crashAt);
        using (var run = new DriverRun(driver, host, 5, false))
        {
            // This thread stays free, as a host's main loop would.
            Thread thread = run.Start();
            var started = DateTime.UtcNow;
            while (!thread.Join(100) && !host.Finished && DateTime.UtcNow - started < TimeSpan.FromMinutes(1)) { }
            // The stop: the flags first, so that the run ends without a fault
            // line within ReadByte's time-out; only a read that still waits
            // after that is woken by shutting the socket down, which would
            // also lose a held ACK, so not at once.
            host.Stop();
            run.Stop();
            if (!thread.Join(3000))
            {
                link.Shutdown(SocketShutdown.Both);
                thread.Join();
            }
            host.DropAck(); // held for a report never handed over: the exchange sends it again
            if (run.Fault != null) Console.WriteLine("a callback failed: " + run.Fault);
        }
        link.Close();
        store.Close();
        DemoHost.FreeTexts();
        if (host.LinkLost && !host.Finished) Console.WriteLine("the link was lost; a real host connects again");
        if (host.StoreFailed)
            Console.WriteLine("a report was not stored; it was not acknowledged, so the exchange sends it again");
        Console.WriteLine("run ended: {0} calls, {1} wake-up reports, {2} commands finished", host.Calls,
                          host.WakeUpReports, host.CommandsFinished);
        return host.Finished ? 0 : 1;
    }
}

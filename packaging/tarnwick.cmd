@echo off
rem Starts Tarnwick from the folder this file lies in, whatever directory it is
rem started from: the game reads and writes its data\ in the directory it starts in.
cd /d "%~dp0"
start "" tarnwick.exe %*

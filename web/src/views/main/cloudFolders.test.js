import { describe, expect, it } from 'vitest';
import { detectCloudFolder, formatCloudDisplayPath, getCloudFolderBadge } from './cloudFolders.js';

describe('detectCloudFolder', () => {
  it.each([
    [
      '/Users/a/Library/CloudStorage/OneDrive-Contoso/GIFs',
      'onedrive',
      '/Users/a/Library/CloudStorage/OneDrive-Contoso',
    ],
    [
      '/Users/a/Library/CloudStorage/GoogleDrive-me@x.com/My Drive',
      'google-drive',
      '/Users/a/Library/CloudStorage/GoogleDrive-me@x.com',
    ],
    [
      '/Users/a/Library/Mobile Documents/com~apple~CloudDocs/gifs',
      'icloud',
      '/Users/a/Library/Mobile Documents/com~apple~CloudDocs',
    ],
    ['/Users/a/dropbox/memes', 'dropbox', '/Users/a/dropbox'],
    ['/Users/a/Dropbox/x/Dropbox/y', 'dropbox', '/Users/a/Dropbox/x/Dropbox'],
    ['C:\\Users\\bo\\OneDrive\\gifs\\', 'onedrive', 'C:/Users/bo/OneDrive'],
    ['/demo/folders/mega/x', 'mega', '/demo/folders/mega'],
    ['P:\\gifs', 'pcloud', 'P:'],
    ['p:', 'pcloud', 'P:'],
  ])('%s is %s with root %s', (path, id, rootPath) => {
    expect(detectCloudFolder(path)).toMatchObject({ id, rootPath });
  });

  it.each([
    '/Volumes/x/dropbox',
    '/Users/a/Dropboxes/x',
    '/demo/folders/other/x',
    '/Users/a/Library/CloudStorage/GoogleDrive-/x',
    'Q:/gifs',
    '',
  ])('%s is no cloud folder', (path) => {
    expect(detectCloudFolder(path)).toBeNull();
  });

  it('gives a badge with name and icon', () => {
    expect(getCloudFolderBadge('/Users/a/Library/CloudStorage/GoogleDrive-x/gifs')).toEqual({
      displayName: 'Google Drive',
      icon: 'custom-google-drive',
    });
    expect(getCloudFolderBadge('/gifs')).toBeNull();
  });
});

describe('formatCloudDisplayPath', () => {
  it.each([
    [
      '/Users/a/Library/CloudStorage/GoogleDrive-acc/My Drive/gifs/a.gif',
      '/Google Drive/My Drive/gifs/a.gif',
    ],
    ['/Users/a/Dropbox', '/Dropbox'],
    ['C:\\gifs\\a.gif', 'C:/gifs/a.gif'],
    ['p:/gifs/a.gif', '/pCloud/gifs/a.gif'],
  ])('%s shows as %s', (path, shown) => {
    expect(formatCloudDisplayPath(path)).toBe(shown);
  });
});
